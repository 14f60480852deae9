// stagehand: the early-boot program. Placeholder until the boot sequence lands.
#include "stagehand_markers.h"

int main() { return 1; }
