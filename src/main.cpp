/*
 * Hands the command line to run and returns its result.
 */
#include "linux_window/desktop_app.h"

int main(int argc, char** argv) {
    return nimbrel::linux_desktop::run(argc, argv);
}
