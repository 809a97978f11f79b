/*
 * The same menu as a plain C stdio loop: the peer that libx-menu is
 * measured against.
 */
#include <stdio.h>

#include "libx.h"

int main(void)
{
    int choice;

    for (;;) {
        choice = 0;
        fputs("Enter 1 = AOpen, 2 = ASave, 0 = Exit ->", stdout);
        fflush(stdout);
        if (scanf("%d", &choice) != 1)
            break;
        if (choice == 1)
            AOpen();
        else if (choice == 2)
            ASave();
        else if (choice <= 0)
            break;
    }
    return 1;
}
