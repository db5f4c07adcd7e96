/*
 * Hands over to runDesktop, whose result is the exit code.
 */
#include "gui/shell/Startup.h"

int main(int argc, char** argv) { return kalvix::gui::runDesktop(argc, argv); }
