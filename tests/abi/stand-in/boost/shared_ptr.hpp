// Stand-in (../README.md): boost's shared pointer, 16 bytes (the object,
// its count), checked on dereference through boost::assertion_failed as
// boost's is with BOOST_ENABLE_ASSERT_HANDLER.
#pragma once
namespace boost {
void assertion_failed(char const* expr, char const* function, char const* file, long line);
namespace detail {
// The count and the deleter behind a virtual call, as boost's.
class sp_counted_base {
public:
    virtual ~sp_counted_base() {}
    virtual void dispose() noexcept = 0;
    long use_count = 1;
};
template <class U> class sp_counted_impl_p : public sp_counted_base {
public:
    explicit sp_counted_impl_p(U* p) : m_p(p) {}
    void dispose() noexcept override { delete m_p; }

private:
    U* m_p;
};
template <class U, class D> class sp_counted_impl_pd : public sp_counted_base {
public:
    sp_counted_impl_pd(U* p, D d) : m_p(p), m_d(d) {}
    void dispose() noexcept override { m_d(m_p); }

private:
    U* m_p;
    D m_d;
};
class shared_count {
public:
    constexpr shared_count() noexcept : pi(nullptr) {}
    template <class U> explicit shared_count(U* p) : pi(new sp_counted_impl_p<U>(p)) {}
    template <class U, class D> shared_count(U* p, D d) : pi(new sp_counted_impl_pd<U, D>(p, d)) {}
    shared_count(const shared_count& other) noexcept : pi(other.pi) {
        if (pi)
            ++pi->use_count;
    }
    shared_count& operator=(const shared_count& other) noexcept {
        shared_count kept(other);
        sp_counted_base* mine = pi;
        pi = kept.pi;
        kept.pi = mine;
        return *this;
    }
    ~shared_count() {
        if (pi && --pi->use_count == 0) {
            pi->dispose();
            delete pi;
        }
    }
    long use_count() const noexcept { return pi ? pi->use_count : 0; }

private:
    sp_counted_base* pi;
};
}  // namespace detail
template <class T> class shared_ptr {
public:
    typedef T element_type;
    constexpr shared_ptr() noexcept : px(nullptr), pn() {}
    constexpr shared_ptr(decltype(nullptr)) noexcept : px(nullptr), pn() {}
    template <class U> explicit shared_ptr(U* p) : px(p), pn(p) {}
    template <class U, class D> shared_ptr(U* p, D d) : px(p), pn(p, d) {}
    shared_ptr(const shared_ptr& other) noexcept = default;
    template <class U> shared_ptr(const shared_ptr<U>& other) noexcept : px(other.px), pn(other.pn) {}
    template <class U> shared_ptr(const shared_ptr<U>& other, T* p) noexcept : px(p), pn(other.pn) {}
    shared_ptr(shared_ptr&& other) noexcept : px(other.px), pn(other.pn) { other.reset(); }
    shared_ptr& operator=(const shared_ptr& other) noexcept = default;
    shared_ptr& operator=(shared_ptr&& other) noexcept {
        px = other.px;
        pn = other.pn;
        other.reset();
        return *this;
    }
    ~shared_ptr() = default;
    T* get() const noexcept { return px; }
    T& operator*() const {
        if (px == 0)
            assertion_failed("px != 0", "operator*", __FILE__, __LINE__);
        return *px;
    }
    T* operator->() const {
        if (px == 0)
            assertion_failed("px != 0", "operator->", __FILE__, __LINE__);
        return px;
    }
    explicit operator bool() const noexcept { return px != 0; }
    bool operator!() const noexcept { return px == 0; }
    void reset() noexcept {
        px = nullptr;
        pn = detail::shared_count();
    }
    template <class U> void reset(U* p) { shared_ptr<T>(p).swap(*this); }
    void swap(shared_ptr& other) noexcept {
        shared_ptr kept(other);
        other = *this;
        *this = kept;
    }
    long use_count() const noexcept { return pn.use_count(); }

    template <class U> friend class shared_ptr;

private:
    T* px;
    detail::shared_count pn;
};
template <class T, class U> bool operator==(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept { return a.get() == b.get(); }
template <class T, class U> bool operator!=(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept { return a.get() != b.get(); }
template <class T, class U> shared_ptr<T> dynamic_pointer_cast(const shared_ptr<U>& p) noexcept {
    T* cast = dynamic_cast<T*>(p.get());
    return cast ? shared_ptr<T>(p, cast) : shared_ptr<T>();
}
template <class T, class U> shared_ptr<T> static_pointer_cast(const shared_ptr<U>& p) noexcept {
    return shared_ptr<T>(p, static_cast<T*>(p.get()));
}
}  // namespace boost
