# Windows: FreeImage (static, with libpng and zlib) from the prefix tools/windows/build-deps.sh makes.
find_package(FreeImage CONFIG REQUIRED)
