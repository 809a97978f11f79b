// libx-menu: calls AOpen or ASave of libx on demand, from a one-line menu.
#include <csignal>
#include <iostream>

#include "libx.h"

int main()
{
#ifdef SIGPIPE
    // A reader that has gone away must not end the menu: failed writes are
    // ignored, and reading and calling go on.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // std::cin stays tied to std::cout, so the prompt shows before a read
    // waits, and both stay in step with C stdio, so what libx prints there
    // keeps its place between the prompts.
    for (;;) {
        // Stays 0, and so leaves the menu, when input has ended or failed
        // and a read can store no new choice.
        int choice = 0;
        std::cout << "Enter 1 = AOpen, 2 = ASave, 0 = Exit ->";
        std::cin >> choice;
        if (choice == 1)
            AOpen();
        else if (choice == 2)
            ASave();
        else if (choice <= 0)
            break;
    }
    return 1;
}
