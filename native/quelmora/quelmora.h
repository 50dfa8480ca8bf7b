/* The package reader: packaged files of the installed application, read
 * from an assets directory or from a zip package (entries under "assets/").
 * Loaded at run time by name; file names are UTF-8, flags 0 or 1. */
#ifndef QUELMORA_H
#define QUELMORA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUELMORA_API __attribute__((visibility("default")))

/* Chooses the package: a directory (the assets root) or a zip file. Opens it
 * at once; returns 1 when it could be opened. */
QUELMORA_API int32_t DllAUSetPackage(const char* path);
/* Opens the chosen package when it is not open yet; 0 when none is open. */
QUELMORA_API int64_t DllAUCreateInstance(void);
/* Closes the package; the next query opens it again. */
QUELMORA_API void DllAUDestroyInstance(void);
QUELMORA_API int32_t DllAUIsFileExist(const char* fn, int32_t isLua);
/* The exact number of bytes DllAUGetFileContent delivers; 0 when missing. */
QUELMORA_API uint32_t DllAUGetFileSize(const char* fn, int32_t isLua);
/* Fills content, a buffer of DllAUGetFileSize bytes. */
QUELMORA_API void DllAUGetFileContent(const char* fn, uint8_t* content, int32_t isLua);
/* The same; 1 when the whole content was read, 0 on a missing file, a failed
 * or short read, or corrupt compressed data (the buffer is then zeroed). */
QUELMORA_API int32_t DllAUReadFileContent(const char* fn, uint8_t* content, int32_t isLua);

typedef int32_t (*DllAUSetPackageFn)(const char*);
typedef int64_t (*DllAUCreateInstanceFn)(void);
typedef void (*DllAUDestroyInstanceFn)(void);
typedef int32_t (*DllAUIsFileExistFn)(const char*, int32_t);
typedef uint32_t (*DllAUGetFileSizeFn)(const char*, int32_t);
typedef void (*DllAUGetFileContentFn)(const char*, uint8_t*, int32_t);
typedef int32_t (*DllAUReadFileContentFn)(const char*, uint8_t*, int32_t);

#ifdef __cplusplus
}
#endif

#endif
