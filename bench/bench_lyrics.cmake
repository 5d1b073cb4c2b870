# The lyrics benchmark drives the controller's parser and tick, which the library does not
# export: it links the object code.
target_link_libraries(${name} PRIVATE Quillora_objects)
