// Anchor of the resource library; the resources themselves are added by CMake
// (resources/CMakeLists.txt) and registered when the library is linked.
