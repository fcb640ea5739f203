#pragma once

// Resources inside nimbrel.exe (src/windows/nimbrel.rc): the program's icon, drawn dark for
// light backgrounds, and the same drawn light for a dark taskbar.
#define NIMBREL_ICON 1
#define NIMBREL_ICON_LIGHT 2
