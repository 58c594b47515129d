// The compiled application library: every package, linked into one shared library that the
// host program loads. The packages' code is pulled in by the host's references.
namespace tarvo {
const char* applicationLibraryName()
{
    return "Tarvo Work";
}
} // namespace tarvo
