/*
 * Keeps the links of an intrusive list consistent. Each insertion ends in link_after, and unlink
 * and get_head both leave through remove, so head, tail and the element's owner pointer change in
 * just these two places.
 */
#include "list.h"

#include "idebug.h"

list_elem::~list_elem() { unlink(); }

void list_elem::unlink() {
  if (list != nullptr) list->remove(this);
  next = nullptr;
  previous = nullptr;
}

void list::link_after(list_elem* position, list_elem* e) {
  e->list = this;
  e->previous = position;
  // Without a position the element goes in front of the old head; in an empty list it becomes both
  // head and tail.
  e->next = position != nullptr ? position->next : head;
  if (e->next != nullptr) {
    e->next->previous = e;
  } else {
    tail = e;
  }
  if (position != nullptr) {
    position->next = e;
  } else {
    head = e;
  }
}

void list::link_before(list_elem* position, list_elem* e) {
  if (position == nullptr) {
    link_after(tail, e);
  } else {
    // In front of the head, previous is null, which link_after takes as "at the head".
    link_after(position->previous, e);
  }
}

bool list::insert_after(list_elem* position, list_elem* e) {
  if (e == nullptr || e->list != nullptr) return false;
  link_after(position, e);
  return true;
}

bool list::insert_before(list_elem* position, list_elem* e) {
  if (e == nullptr || e->list != nullptr) return false;
  // No position means the head here, whereas link_before would take it as the tail.
  if (position == nullptr) {
    link_after(nullptr, e);
  } else {
    link_before(position, e);
  }
  return true;
}

void list::insert(bool before, list_elem* position, list_elem* e) {
  SDK_ASSERT(!e->list, "list::insert");
  if (before) {
    link_before(position, e);
  } else {
    link_after(position, e);
  }
}

bool list::remove(list_elem* e) {
  if (e == nullptr || e->list != this) return false;
  if (e->previous != nullptr) {
    e->previous->next = e->next;
  } else {
    head = e->next;
  }
  if (e->next != nullptr) {
    e->next->previous = e->previous;
  } else {
    tail = e->previous;
  }
  e->next = nullptr;
  e->previous = nullptr;
  e->list = nullptr;
  return true;
}

list_elem* list::get_head() {
  list_elem* first = head;
  // For an empty list this is remove(nullptr), which changes nothing, and null is returned.
  remove(first);
  return first;
}
