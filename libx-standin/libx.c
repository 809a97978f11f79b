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

#include "libx.h"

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
    printf("%s called\n", name);
}

void AOpen(void)
{
    answer_call("AOpen");
}

void ASave(void)
{
    answer_call("ASave");
}
