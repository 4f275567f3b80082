// Everything of the host object model the collector uses.
//
// The host is built with MSVC, and these declarations are its C++ ABI as
// the collector sees it. A build of the collector loads into it only when
// it is compiled by an MSVC-ABI compiler (MSVC or clang-cl, x64) with what
// the host itself was built with:
//   - the same C++ runtime, linked dynamically (/MD), and the same
//     _ITERATOR_DEBUG_LEVEL (0, a release runtime): std::string, std::map
//     and std::vector cross the boundary by value and by reference, and
//     memory one side allocates the other side frees;
//   - the same boost release: boost::shared_ptr and boost::function are
//     passed by value, their layout and their counters' vftables shared;
//   - C++ exceptions (/EHsc) and run-time type information (/GR): the host
//     throws THLXException through the collector's frames, the collector
//     catches it by type, and the plug-in manager is found by dynamic_cast.
// A mingw-w64 build is laid out by the Itanium C++ ABI instead (two vftable
// entries per virtual destructor, other names, other layouts of the
// standard types, another unwinder): it loads into our reference host built
// by the same compiler, never into the vendor's.
//
// What the two ABIs do differently, and what the host's declarations must
// match for the collector's calls to be right under MSVC's:
//   - Virtual slots (cim_interfaces.h, plugin_interfaces.h): a virtual
//     destructor takes one slot (the deleting destructor); slots follow
//     declaration order, and no interface declares two virtual functions of
//     one name (MSVC would place overloads side by side).
//   - A result of class type returned by value from a member function goes
//     through a hidden result pointer passed after `this`, whatever its
//     size: TCIMType (2 bytes) from ICIMProperty::GetType and
//     TPluginManagerProvider (4 bytes) from RegisterPlugin included, which
//     the Itanium ABI returns in a register. The host's TCIMType and TPluginManagerProvider must be
//     exactly as large as ours, or it writes past the collector's result.
//   - By-value arguments of class type (every TCIMContext, the namespace
//     pointer of ProvideInstances, the enumeration callbacks) are built by
//     the caller and destroyed by the callee: the host destroys the
//     contexts the collector passes, the collector the namespace pointer
//     the host passes to ProvideInstances.
//   - TTapePluginCallbacks has a second base, IPluginBasicQueryCallbacks, 8
//     bytes into the object; its vftable's entries adjust `this` back. The
//     host reaches it from the IPluginCallbacks it registered by
//     dynamic_cast (a cross cast through the collector's type information),
//     and may destroy the object through either base's destructor.
//   - THLXException: the collector reads the status inline (GetStatus), so
//     the host's exception keeps it first after std::exception (24 bytes
//     under MSVC), followed by its texts.
//   - MSVC's decorated names carry whether a type is a class, a struct or
//     an enum: the host's TCIMValue, TCIMType, TCIMReference, TCIMDateTime,
//     THLXException and interfaces must be declared class, and ECIMType and
//     THLXStatusCode enums, as here, or the imported names that carry them
//     do not match the host's (tests/abi/host_imports.txt lists them).
//   - TCIMValue is 16 bytes and has a user-written copy, so it is passed by
//     address wherever it is passed by value; its copies and its
//     destruction call into the host (hlxcore_api.h).
#pragma once

#include "hostapi/cim_interfaces.h"
#include "hostapi/cim_type.h"
#include "hostapi/cim_value.h"
#include "hostapi/hlx_exception.h"
#include "hostapi/hlxcore_api.h"
#include "hostapi/plugin_interfaces.h"
#include "hostapi/root_object.h"
