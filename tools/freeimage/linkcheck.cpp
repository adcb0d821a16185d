// Links every object of the static FreeImage (--whole-archive), so that a source missing
// from the build's list fails when the library is built rather than in a program later.
#ifdef _WIN32
#include <windows.h>
#endif
#include <FreeImage.h>

int main()
{
    FreeImage_Initialise(FALSE);
    FreeImage_DeInitialise();
}
