# The plug-in benchmark drives the plug-in object and the module's registration, which the
# library does not export: it links the object code and the module's resources.
target_link_libraries(${name} PRIVATE Quillora_objects Quillora_resources)
