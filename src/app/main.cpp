#ifdef ZORTA_WITH_UI
#include "ui/main/startup.h"

int main(int argc, char** argv)
{
    return zortaMain(argc, argv);
}
#else
#include <cstdio>

// Built without the user interface: say so and leave cleanly.
int main(int, char**)
{
    std::printf("Dravik Zorta 1.0.0.10: built without the user interface; nothing to show.\n");
    return 0;
}
#endif
