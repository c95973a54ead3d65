// The link check of a layer (cmake/Layers.cmake) is this empty module with
// the whole layer linked in: all it adds is a unit to link.
