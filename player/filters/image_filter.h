// Image filters over planar 4:2:0 pictures: a singly linked list of filter nodes that the
// playback engine runs over every new video frame (deinterlace by keeping the even field,
// deinterlace by blending neighbouring lines, sharpen the luma).
//
// Contract: the filters keep no state between frames and work in place; a list is applied on
// one thread at a time (the engine's timer thread) and replaced through the engine, which stops
// using the old list before the owner frees it. Refused arguments leave the picture unchanged.
#pragma once

#include <cstdint>
#include <memory>

// One planar 4:2:0 picture: Y (width x height), then Cb and Cr (width/2 x height/2 each).
struct picture_t {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> data;
    int capacity = 0;  // width x height x 3/2
};

struct picture_deleter {
    void operator()(picture_t* picture) const;
};
using PicturePtr = std::unique_ptr<picture_t, picture_deleter>;

struct filter_t;
// The destroy function frees the node (and its private data); the list calls it.
struct filter_deleter {
    void operator()(filter_t* node) const;
};
using FilterPtr = std::unique_ptr<filter_t, filter_deleter>;

struct filter_t {
    int in_place = 1;
    void (*apply)(filter_t* node, picture_t* source, picture_t* destination) = nullptr;
    void (*destroy)(filter_t* node) = nullptr;
    const char* name = "";
    std::unique_ptr<uint8_t[]> private_data;  // none of the three filters has any
    FilterPtr next;
};

// The list owns its nodes and destroys them in list order.
struct filter_list {
    filter_list() = default;
    ~filter_list();
    filter_list(const filter_list&) = delete;
    filter_list& operator=(const filter_list&) = delete;

    FilterPtr first;
};
using FilterListPtr = std::unique_ptr<filter_list>;

FilterListPtr filter_list_new();
// Appends the node after the last one; a null node adds nothing.
void filter_list_add(filter_list* list, FilterPtr node);
// Destroys every node in order, then the list.
void filter_list_free(FilterListPtr list);
// Runs every node over the picture in list order.
void filter_list_apply(filter_list* list, picture_t* picture);

// mode 0: "deinterlace even only"; mode 1: "deinterlace weave".
FilterPtr filter_deinterlace_new(int mode);
FilterPtr filter_sharpen_new();
void filter_deinterlace_destroy(filter_t* node);
void filter_sharpen_destroy(filter_t* node);

void filter_deinterlace_even_only(filter_t* node, picture_t* source, picture_t* destination);
void filter_deinterlace_weave(filter_t* node, picture_t* source, picture_t* destination);
void filter_sharpen(filter_t* node, picture_t* source, picture_t* destination);

// Null unless both sizes are between 16 and 2048 and multiples of 4.
PicturePtr picture_new(int width, int height);
void picture_free(PicturePtr picture);
