#include <cstdio>

// The main window does not exist yet: say so and leave cleanly.
int main(int, char**)
{
    std::printf("Dravik Zorta 1.0.0.10: the main window is not built yet; nothing to show.\n");
    return 0;
}
