// The operating-system layer: the few file, shell and process calls that
// the tool rests on, with the names and contracts of their Win32
// counterparts. On Windows they are thin wrappers over the real functions;
// on Linux our own implementation gives the same inputs the same results and
// the same error codes. Every path and name is Text in UTF-8, on Windows
// too, on every version: the Windows layer hands the system UTF-16 and
// extended-length paths, and gives back what the system tells in UTF-8,
// whatever the process's ANSI code page is. A path that holds a NUL byte is
// refused with kErrorInvalidName, on Windows also one that is not UTF-8. A
// failed call leaves its code for GetLastError.

#ifndef BURNSTAGE_PLATFORM_ERRORS_H_
#define BURNSTAGE_PLATFORM_ERRORS_H_

#include <cstdint>

namespace burnstage {

// Win32 error codes, as GetLastError reports them.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorCantResolveFilename = 1921;

// Returns the error code of the last failed call of this layer.
uint32_t GetLastError();

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_ERRORS_H_
