// corvid_list: an intrusive, doubly linked, circular list.
//
// A list head is a corvid_list whose links point at itself while the list is
// empty; an element embeds a corvid_list as its link. The list owns nothing:
// whoever links an element unlinks it before the element goes away.
#pragma once

#include <cstddef>

struct corvid_list {
    struct corvid_list *next, *prev;
};

inline void corvid_list_init(struct corvid_list *list) { list->next = list->prev = list; }

inline bool corvid_list_is_empty(const struct corvid_list *head) { return head->next == head; }

inline void corvid_list_link(struct corvid_list *entry, struct corvid_list *prev,
                             struct corvid_list *next)
{
    next->prev = entry;
    entry->next = next;
    entry->prev = prev;
    prev->next = entry;
}

// Links entry at the head of the list.
inline void corvid_list_add(struct corvid_list *entry, struct corvid_list *head)
{
    corvid_list_link(entry, head, head->next);
}

// Links entry at the tail of the list.
inline void corvid_list_append(struct corvid_list *entry, struct corvid_list *head)
{
    corvid_list_link(entry, head->prev, head);
}

// Unlinks entry and leaves it as an empty list of its own.
inline void corvid_list_del(struct corvid_list *entry)
{
    entry->next->prev = entry->prev;
    entry->prev->next = entry->next;
    corvid_list_init(entry);
}

// The element that embeds the link `ptr` as its member `member`.
#define corvid_container_of(ptr, type, member) ((type *)((char *)(ptr)-offsetof(type, member)))
