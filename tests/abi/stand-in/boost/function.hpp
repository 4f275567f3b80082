// Stand-in (../README.md): boost's callable wrapper: the callable copied
// to the heap behind a table of what to do with it.
#pragma once
#include <utility>
namespace boost {
template <class Signature> class function;
template <class R, class... A> class function<R(A...)> {
public:
    function() noexcept : m_object(nullptr), m_call(nullptr), m_copy(nullptr), m_destroy(nullptr) {}
    template <class F>
    function(F f)
        : m_object(new F(std::move(f))), m_call(&call<F>), m_copy(&copy<F>), m_destroy(&destroy<F>) {}
    function(const function& other)
        : m_object(other.m_object ? other.m_copy(other.m_object) : nullptr),
          m_call(other.m_call),
          m_copy(other.m_copy),
          m_destroy(other.m_destroy) {}
    function& operator=(const function& other) {
        function kept(other);
        std::swap(m_object, kept.m_object);
        std::swap(m_call, kept.m_call);
        std::swap(m_copy, kept.m_copy);
        std::swap(m_destroy, kept.m_destroy);
        return *this;
    }
    ~function() {
        if (m_object)
            m_destroy(m_object);
    }
    R operator()(A... args) const { return m_call(m_object, std::forward<A>(args)...); }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    template <class F> static R call(void* object, A... args) { return (*static_cast<F*>(object))(std::forward<A>(args)...); }
    template <class F> static void* copy(void* object) { return new F(*static_cast<F*>(object)); }
    template <class F> static void destroy(void* object) { delete static_cast<F*>(object); }
    void* m_object;
    R (*m_call)(void*, A...);
    void* (*m_copy)(void*);
    void (*m_destroy)(void*);
};
}  // namespace boost
