// The Windows interfaces the collector calls. On Windows these are the
// system's own; elsewhere they are ours and reach the installed backend.
#pragma once

#include "os/win_kernel.h"
#include "os/win_services.h"
#include "os/win_setupapi.h"
#include "os/win_storage.h"
#include "os/win_types.h"
#include "os/win_version.h"
