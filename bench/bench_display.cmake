# The display benchmark drives the controller's internals, which the library does not
# export: it links the object code.
target_link_libraries(${name} PRIVATE Quillora_objects)
