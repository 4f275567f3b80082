// Everything of the host object model the collector uses.
#pragma once

#include "hostapi/cim_interfaces.h"
#include "hostapi/cim_type.h"
#include "hostapi/cim_value.h"
#include "hostapi/hlx_exception.h"
#include "hostapi/plugin_interfaces.h"
#include "hostapi/root_object.h"
