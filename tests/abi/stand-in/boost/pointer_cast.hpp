// Stand-in (../README.md): boost's pointer casts (boost/shared_ptr.hpp declares them).
#pragma once
#include <boost/shared_ptr.hpp>
