// The host's CIM object model interfaces, virtual slots in the host's order.
// Slots the collector never calls are kept as named placeholders so that the
// slots it does call stay where the host has them. The slot numbers are
// those of the host's vftables (MSVC's layout: one slot for the virtual
// destructor); in the Itanium layout of a mingw-w64 build the destructor
// takes two entries and every later slot is one higher (hostapi.h).
#pragma once

#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "hostapi/cim_value.h"

namespace NQRVHLX20 {

// The interfaces below name one another before they are defined, for instance
// ICIMInstance::GetClass returns a pointer to ICIMClass. A forward declaration is enough for a
// boost::shared_ptr in a signature.
class ICIMClass;
class ICIMInstance;
class ICIMProperty;
class ICIMPropertyDecl;
class ICIMQualifier;

// An enumeration callback gets each object in turn and returns true to go on.
template <class T>
using TCIMEnumCallback = boost::function<bool(const boost::shared_ptr<T>&)>;

// Appends every object it is given to a vector and always goes on.
template <class T>
class TAddToVectorCallback {
public:
    // Keeps the bare pointer and takes no ownership, so the vector must outlive the callback and
    // its copies. boost::function stores a copy of the functor; because the copies share the
    // pointer, they all append to the caller's vector.
    explicit TAddToVectorCallback(std::vector<boost::shared_ptr<T> >* target) : m_target(target) {}
    bool operator()(const boost::shared_ptr<T>& item) const {
        // Copying the shared_ptr gives the vector its own share of the object, which therefore
        // stays alive after the enumeration ends. Existing elements are kept, so reusing a vector
        // adds to it.
        m_target->push_back(item);
        return true;
    }

private:
    std::vector<boost::shared_ptr<T> >* m_target;
};

// The number beside a virtual function is its place in declaration order, with the destructor
// counted as one slot. Removing or moving a placeholder shifts whatever follows: without
// ReservedQualifierSlot5, GetValue would land in slot 8 instead of 9. Placeholders have empty
// bodies instead of being pure, so an implementing class has to override just the named calls.
class ICIMQualifier {
public:
    virtual ~ICIMQualifier() {}                                          // 0
    virtual void ReservedQualifierSlot1() {}                             // 1
    virtual void ReservedQualifierSlot2() {}                             // 2
    virtual void ReservedQualifierSlot3() {}                             // 3
    // Strings, values and the context map cross this interface by value, so caller and implementer
    // must be built with the same layout for the std and boost types.
    virtual std::string GetName(TCIMContext context) = 0;                // 4
    virtual void ReservedQualifierSlot5() {}                             // 5
    virtual void ReservedQualifierSlot6() {}                             // 6
    virtual void ReservedQualifierSlot7() {}                             // 7
    virtual void ReservedQualifierSlot8() {}                             // 8
    virtual TCIMValue GetValue(TCIMContext context) = 0;                 // 9
};

class ICIMPropertyDecl {
public:
    virtual ~ICIMPropertyDecl() {}                                       // 0
    virtual void ReservedPropertyDeclSlot1() {}                          // 1
    virtual void ReservedPropertyDeclSlot2() {}                          // 2
    virtual void ReservedPropertyDeclSlot3() {}                          // 3
    virtual void ReservedPropertyDeclSlot4() {}                          // 4
    virtual void ReservedPropertyDeclSlot5() {}                          // 5
    // Returns nothing itself; the qualifiers arrive one by one through the callback. A
    // TAddToVectorCallback<ICIMQualifier> converts implicitly to the parameter type, which is how
    // a caller gets them as a list.
    virtual void EnumerateQualifiers(TCIMEnumCallback<ICIMQualifier> callback, TCIMContext context) = 0;  // 6
    virtual void ReservedPropertyDeclSlot7() {}                          // 7
    virtual void ReservedPropertyDeclSlot8() {}                          // 8
    virtual void ReservedPropertyDeclSlot9() {}                          // 9
    virtual std::string GetName(TCIMContext context) = 0;                // 10
};

class ICIMProperty {
public:
    virtual ~ICIMProperty() {}                                           // 0
    // TCIMType comes back through a hidden result pointer under MSVC.
    virtual TCIMType GetType(TCIMContext context) = 0;                   // 1
    virtual void ReservedPropertySlot2() {}                              // 2
    virtual void ReservedPropertySlot3() {}                              // 3
    virtual TCIMValue GetValue(TCIMContext context) = 0;                 // 4
    virtual void SetValue(const TCIMValue& value, TCIMContext context) = 0;  // 5
};

class ICIMInstance {
public:
    virtual ~ICIMInstance() {}                                           // 0
    virtual void ReservedInstanceSlot1() {}                              // 1
    // Separate from SetProperty, so a caller can set several properties and then commit the
    // instance once.
    virtual void Commit(TCIMContext context) = 0;                        // 2
    virtual void ReservedInstanceSlot3() {}                              // 3
    virtual void ReservedInstanceSlot4() {}                              // 4
    virtual void ReservedInstanceSlot5() {}                              // 5
    // The result is a copy of the object path as text, not a pointer to the instance, so holding
    // it does not keep the instance alive.
    virtual TCIMReference GetReference(TCIMContext context) = 0;         // 6
    virtual boost::shared_ptr<ICIMClass> GetClass(TCIMContext context) = 0;  // 7
    virtual void ReservedInstanceSlot8() {}                              // 8
    virtual void ReservedInstanceSlot9() {}                              // 9
    virtual boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TCIMContext context) = 0;  // 10
    virtual void SetProperty(const std::string& name, const TCIMValue& value, TCIMContext context) = 0;     // 11
};

// The longest run of placeholders is here: slots 6 to 17 are twelve entries that put
// EnumeratePropertyDecls at 18, and 19 to 21 put CreateInstance at 22.
class ICIMClass {
public:
    virtual ~ICIMClass() {}                                              // 0
    virtual void ReservedClassSlot1() {}                                 // 1
    virtual void ReservedClassSlot2() {}                                 // 2
    virtual void ReservedClassSlot3() {}                                 // 3
    virtual void ReservedClassSlot4() {}                                 // 4
    virtual std::string GetName(TCIMContext context) = 0;                // 5
    virtual void ReservedClassSlot6() {}                                 // 6
    virtual void ReservedClassSlot7() {}                                 // 7
    virtual void ReservedClassSlot8() {}                                 // 8
    virtual void ReservedClassSlot9() {}                                 // 9
    virtual void ReservedClassSlot10() {}                                // 10
    virtual void ReservedClassSlot11() {}                                // 11
    virtual void ReservedClassSlot12() {}                                // 12
    virtual void ReservedClassSlot13() {}                                // 13
    virtual void ReservedClassSlot14() {}                                // 14
    virtual void ReservedClassSlot15() {}                                // 15
    virtual void ReservedClassSlot16() {}                                // 16
    virtual void ReservedClassSlot17() {}                                // 17
    // Hands out declarations, which offer a name and qualifiers but no type or value. Those are
    // read from the ICIMProperty that an instance returns for the same name.
    virtual void EnumeratePropertyDecls(TCIMEnumCallback<ICIMPropertyDecl> callback, TCIMContext context) = 0;  // 18
    virtual void ReservedClassSlot19() {}                                // 19
    virtual void ReservedClassSlot20() {}                                // 20
    virtual void ReservedClassSlot21() {}                                // 21
    virtual boost::shared_ptr<ICIMInstance> CreateInstance(TCIMContext context) = 0;  // 22
    // The callback decides how far this goes: returning false ends it early, while
    // TAddToVectorCallback always returns true and so collects the whole set.
    virtual void EnumerateInstances(TCIMEnumCallback<ICIMInstance> callback, bool deep, TCIMContext context) = 0;  // 23
};

// Also a base class: TPluginManagerNamespace adds RegisterPlugin straight after GetClass, in slot
// 6. A virtual function added here would move that call too.
class ICIMNamespace {
public:
    virtual ~ICIMNamespace() {}                                          // 0
    virtual void ReservedNamespaceSlot1() {}                             // 1
    virtual void ReservedNamespaceSlot2() {}                             // 2
    virtual void ReservedNamespaceSlot3() {}                             // 3
    virtual void ReservedNamespaceSlot4() {}                             // 4
    virtual boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TCIMContext context) = 0;  // 5
};

class ILogger {
public:
    virtual ~ILogger() {}                                                // 0
    // The default context is an empty map built at each call that omits it. Default arguments
    // follow the static type of the pointer, so one written on an override has no effect on calls
    // made through ILogger.
    virtual void Log(int level, const std::string& text, TCIMContext context = TCIMContext()) = 0;  // 1
};

}  // namespace NQRVHLX20
