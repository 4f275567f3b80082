// A host namespace with gaps, in front of a real one: one class it does not
// know, and another class whose first CreateInstance makes no instance. The
// instances it does make note their commits, by class.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/hostapi.h"

namespace varnok::test {

// The committed instances, by class, as the plug-in handed them over.
typedef std::vector<std::string> commitList;

// Forwards to a real instance and notes its commit.
class NotedInstance : public NQRVHLX20::ICIMInstance {
public:
    // commits is the list inside the GappyNamespace, held by reference, so that namespace must
    // outlive the instances made through it.
    NotedInstance(boost::shared_ptr<NQRVHLX20::ICIMInstance> real, std::string className, commitList& commits)
        : m_real(std::move(real)), m_className(std::move(className)), m_commits(commits) {}
    void Commit(NQRVHLX20::TCIMContext context) override {
        // Noted before forwarding, so a commit that throws in the real host is still in the list.
        m_commits.push_back(m_className);
        m_real->Commit(context);
    }
    NQRVHLX20::TCIMReference GetReference(NQRVHLX20::TCIMContext context) override {
        return m_real->GetReference(context);
    }
    // Returns the real class, not a GappyClass: an instance created from it would be neither
    // withheld nor noted.
    boost::shared_ptr<NQRVHLX20::ICIMClass> GetClass(NQRVHLX20::TCIMContext context) override {
        return m_real->GetClass(context);
    }
    boost::shared_ptr<NQRVHLX20::ICIMProperty> GetProperty(const std::string& name,
                                                           NQRVHLX20::TCIMContext context) override {
        return m_real->GetProperty(name, context);
    }
    void SetProperty(const std::string& name, const NQRVHLX20::TCIMValue& value,
                     NQRVHLX20::TCIMContext context) override {
        m_real->SetProperty(name, value, context);
    }

private:
    boost::shared_ptr<NQRVHLX20::ICIMInstance> m_real;
    std::string m_className;
    commitList& m_commits;
};

// GetClass wraps a real class in a GappyClass, whose CreateInstance wraps the real instance in a
// NotedInstance. The counters and the commit list live here because each GetClass call builds a
// new GappyClass, and a count kept there would start again at 0. The members are public so that
// GappyClass can reach them.
class GappyNamespace : public NQRVHLX20::ICIMNamespace {
public:
    GappyNamespace(boost::shared_ptr<NQRVHLX20::ICIMNamespace> real, std::string missingClass,
                   std::string noFirstInstance)
        : m_real(std::move(real)), m_missing(std::move(missingClass)), m_noFirstInstance(std::move(noFirstInstance)) {}

    boost::shared_ptr<NQRVHLX20::ICIMClass> GetClass(const std::string& name, NQRVHLX20::TCIMContext context) override;

    // One entry for each Commit call, in call order across classes, duplicates kept.
    commitList commits;
    // CreateInstance calls by class name, including the call that made no instance.
    std::map<std::string, int> created;
    boost::shared_ptr<NQRVHLX20::ICIMNamespace> m_real;
    std::string m_missing;
    std::string m_noFirstInstance;
};

class GappyClass : public NQRVHLX20::ICIMClass {
public:
    GappyClass(boost::shared_ptr<NQRVHLX20::ICIMClass> real, GappyNamespace& owner)
        : m_real(std::move(real)), m_owner(owner) {}
    std::string GetName(NQRVHLX20::TCIMContext context) override { return m_real->GetName(context); }
    void EnumeratePropertyDecls(NQRVHLX20::TCIMEnumCallback<NQRVHLX20::ICIMPropertyDecl> callback,
                                NQRVHLX20::TCIMContext context) override {
        m_real->EnumeratePropertyDecls(callback, context);
    }
    boost::shared_ptr<NQRVHLX20::ICIMInstance> CreateInstance(NQRVHLX20::TCIMContext context) override {
        // The name the real class reports keys both the counter and the commit list.
        const std::string name = GetName(NQRVHLX20::TCIMContext());
        // The increment stands first so that it runs for every class, whether or not the name
        // matches. For the class in m_noFirstInstance, the first call finds 0, leaves 1 and
        // returns an empty pointer; the second finds 1 and makes an instance.
        if (m_owner.created[name]++ == 0 && name == m_owner.m_noFirstInstance)
            return {};
        return boost::shared_ptr<NQRVHLX20::ICIMInstance>(
            new NotedInstance(m_real->CreateInstance(context), name, m_owner.commits));
    }
    // The callback goes straight to the real class, so instances met this way are not
    // NotedInstance objects and their commits are not noted.
    void EnumerateInstances(NQRVHLX20::TCIMEnumCallback<NQRVHLX20::ICIMInstance> callback, bool deep,
                            NQRVHLX20::TCIMContext context) override {
        m_real->EnumerateInstances(callback, deep, context);
    }

private:
    boost::shared_ptr<NQRVHLX20::ICIMClass> m_real;
    GappyNamespace& m_owner;
};

// Defined after GappyClass because creating one needs the complete type. The new class keeps a
// reference to this namespace and must not outlive it.
inline boost::shared_ptr<NQRVHLX20::ICIMClass> GappyNamespace::GetClass(const std::string& name,
                                                                       NQRVHLX20::TCIMContext context) {
    // The match is exact, including case, and the real namespace is not asked.
    if (name == m_missing)
        return {};
    return boost::shared_ptr<NQRVHLX20::ICIMClass>(new GappyClass(m_real->GetClass(name, context), *this));
}

}  // namespace varnok::test
