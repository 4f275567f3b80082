// Stand-in (../README.md): windows.h declares it all.
#pragma once
#include <windows.h>
