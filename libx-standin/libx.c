/*
 * A stand-in for libx.  Each entry point prints one line naming itself, so
 * that a person trying libx-menu sees every call.  Two settings, read only
 * here, serve the tests:
 *   LIBX_STANDIN_FAIL=AOpen (or ASave) makes that call abort;
 *   LIBX_STANDIN_LOG=file appends the name of each call to that file.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "libx.h"

/*
 * The Windows C runtime holds stdout in a full buffer of 4096 bytes when it
 * is a pipe or a file, as glibc does.  The stand-in asks for that buffer
 * itself, at load, before anything is written, rather than trust Wine's
 * runtime to do the same; so a menu whose output leaves the C stdio buffer
 * puts these lines out of order here as it would on Windows.
 */
__attribute__((constructor)) static void buffer_as_windows_does(void)
{
    if (!isatty(fileno(stdout)))
        setvbuf(stdout, NULL, _IOFBF, 4096);
}

static void answer_call(const char *name)
{
    const char *fail = getenv("LIBX_STANDIN_FAIL");
    const char *log = getenv("LIBX_STANDIN_LOG");

    if (fail != NULL && strcmp(fail, name) == 0)
        abort();
    if (log != NULL) {
        FILE *f = fopen(log, "a");
        if (f != NULL) {
            fprintf(f, "%s\n", name);
            fclose(f);
        }
    }
    /* Not printf: under Wine it goes through fputc, which writes the buffer
     * out at each line end, as Windows' fputc does not. */
    fputs(name, stdout);
    fputs(" called\n", stdout);
}

void AOpen(void)
{
    answer_call("AOpen");
}

void ASave(void)
{
    answer_call("ASave");
}
