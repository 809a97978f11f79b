/*
 * The two entry points of libx, as libx-menu calls them: by their plain
 * exported names, with no arguments.  Whatever they return is never used,
 * so they are declared void.
 */
#ifndef LIBX_H
#define LIBX_H

#if defined(_WIN32) && defined(LIBX_BUILDING)
#define LIBX_API __declspec(dllexport)
#elif defined(_WIN32)
#define LIBX_API __declspec(dllimport)
#else
#define LIBX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

LIBX_API void AOpen(void);
LIBX_API void ASave(void);

#ifdef __cplusplus
}
#endif

#endif
