// stagehand: the first program after the kernel. Mounts the operating-system
// package and hands over to init.
#include "stagehand.h"
#include "stagehand_markers.h"

int main(int argc, char **argv, char **envp) {
    stagehand::run(argc, argv, envp, bootkern_linux(), stderr);
}
