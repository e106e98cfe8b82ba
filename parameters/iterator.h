// The iterator protocol used to walk parameters, document objects and visual objects:
//   for (it->first(); !it->isDone(); it->next()) use(it->currentItem());
// Collections make their iterators on the heap and hand them over as std::unique_ptr.
#pragma once
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace px {

// Abstract walk; operations in slot order.
class Iterator {
 public:
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool isDone() = 0;
  virtual ~Iterator() = default;
};

// A walk that yields T pointers.
template <class T>
class GenericIterator : public Iterator {
 public:
  virtual T* currentItem() = 0;
};

// Exactly one item. A null item counts as no item, so the walk is then empty.
template <class T>
class SingleIterator : public GenericIterator<T> {
 public:
  explicit SingleIterator(T* item) : item_(item) {}
  void first() override { done_ = false; }
  void next() override { done_ = true; }
  bool isDone() override { return done_ || !item_; }
  T* currentItem() override { return isDone() ? nullptr : item_; }

 private:
  T* item_;
  bool done_ = false;
};

// Nothing.
template <class T>
class EmptyIterator : public GenericIterator<T> {
 public:
  void first() override {}
  void next() override {}
  bool isDone() override { return true; }
  T* currentItem() override { return nullptr; }
};

// Two walks one after the other; owns both. A missing walk counts as empty.
template <class T>
class DualIterator : public GenericIterator<T> {
 public:
  DualIterator(std::unique_ptr<GenericIterator<T>> a, std::unique_ptr<GenericIterator<T>> b)
      : a_(a ? std::move(a) : std::make_unique<EmptyIterator<T>>()),
        b_(b ? std::move(b) : std::make_unique<EmptyIterator<T>>()) {}

  void first() override {
    inFirst_ = true;
    a_->first();
    if (a_->isDone()) {
      inFirst_ = false;
      b_->first();
    }
  }
  void next() override {
    if (!inFirst_) {
      b_->next();
      return;
    }
    a_->next();
    if (a_->isDone()) {
      inFirst_ = false;
      b_->first();
    }
  }
  bool isDone() override { return inFirst_ ? false : b_->isDone(); }
  T* currentItem() override { return inFirst_ ? a_->currentItem() : b_->currentItem(); }

 private:
  std::unique_ptr<GenericIterator<T>> a_, b_;
  bool inFirst_ = true;
};

namespace detail {

template <class P>
auto rawPointer(const P& p) {
  if constexpr (std::is_pointer_v<P>)
    return p;
  else
    return p.get();  // unique_ptr, shared_ptr
}

// Position in a standard container of pointers (raw or smart). Vectors and deques are walked by index, so an
// append during the walk does not invalidate the cursor.
template <class Container>
class ListCursor {
 public:
  using Element = std::remove_pointer_t<decltype(rawPointer(*std::declval<const Container&>().begin()))>;
  static constexpr bool kIndexed = std::random_access_iterator<typename Container::const_iterator>;

  explicit ListCursor(const Container& c) : c_(&c) { first(); }
  void first() {
    if constexpr (kIndexed)
      i_ = 0;
    else
      it_ = c_->begin();
  }
  void next() {
    if (done()) return;
    if constexpr (kIndexed)
      ++i_;
    else
      ++it_;
  }
  bool done() const {
    if constexpr (kIndexed)
      return i_ >= c_->size();
    else
      return it_ == c_->end();
  }
  Element* current() const {
    if (done()) return nullptr;
    if constexpr (kIndexed)
      return rawPointer((*c_)[i_]);
    else
      return rawPointer(*it_);
  }

 private:
  const Container* c_;
  std::size_t i_ = 0;
  typename Container::const_iterator it_{};
};

}  // namespace detail

// Plain walk over a container of pointers to T (or to classes derived from T).
template <class T, class Container>
class ListIterator : public GenericIterator<T> {
 public:
  explicit ListIterator(const Container& c) : cur_(c) {}
  void first() override { cur_.first(); }
  void next() override { cur_.next(); }
  bool isDone() override { return cur_.done(); }
  T* currentItem() override { return cur_.current(); }

 private:
  detail::ListCursor<Container> cur_;
};

// Walk over the document objects of a container. Not a GenericIterator: currentItem is not virtual.
// Used as it_doc_ob<CDocOb, decltype(children)>.
template <class T, class Container>
class it_doc_ob : public Iterator {
 public:
  explicit it_doc_ob(const Container& c) : cur_(c) {}
  void first() override { cur_.first(); }
  void next() override { cur_.next(); }
  bool isDone() override { return cur_.done(); }
  T* currentItem() { return cur_.current(); }

 private:
  detail::ListCursor<Container> cur_;
};

}  // namespace px
