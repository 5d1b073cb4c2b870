# The lyrics file search benchmark drives the controller's search, which the library does not
# export: it links the object code.
target_link_libraries(${name} PRIVATE Quillora_objects)
