/*
 * Builds filter nodes, keeps them in an owned singly linked list, and runs them over 4:2:0
 * pictures laid out as a Y plane followed by Cb and Cr. filter_list_apply walks the nodes in
 * order. Each filter checks the picture with usable and then rewrites it in place. The even-only
 * deinterlacer changes all three planes, while weave and sharpen change only the Y plane.
 */
#include "player/filters/image_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool validSize(int width, int height) {
    auto ok = [](int n) { return n >= 16 && n <= 2048 && n % 4 == 0; };
    return ok(width) && ok(height);
}

// A picture the filters may touch: a source of a sane size whose data holds all three planes.
bool usable(const picture_t* source, const picture_t* destination) {
    // Only the call with no destination is accepted, and a 16 x 16 source needs 384 bytes.
    return destination == nullptr && source != nullptr && source->data &&
           validSize(source->width, source->height) &&
           source->capacity >= source->width * source->height * 3 / 2;
}

// Copies every even row over the row below it, in a plane of rows of the given length.
void doubleEvenRows(uint8_t* plane, int rowBytes, int rows) {
    // With 5 rows this copies row 0 over 1 and row 2 over 3. Row 4 has no row below it and stays
    // as it is.
    for (int i = 0; i + 1 < rows; i += 2)
        std::memcpy(plane + static_cast<size_t>(i + 1) * rowBytes,
                    plane + static_cast<size_t>(i) * rowBytes, rowBytes);
}

FilterPtr makeNode(const char* name, void (*apply)(filter_t*, picture_t*, picture_t*),
                   void (*destroy)(filter_t*)) {
    FilterPtr node(new filter_t);
    // Every node made here works in place, so filter_list_apply never allocates a scratch picture
    // for it.
    node->in_place = 1;
    node->apply = apply;
    node->destroy = destroy;
    node->name = name;
    return node;
}

}  // namespace

void picture_deleter::operator()(picture_t* picture) const { delete picture; }

void filter_deleter::operator()(filter_t* node) const {
    if (!node) return;
    if (node->destroy)
        node->destroy(node);
    else
        delete node;
}

filter_list::~filter_list() {
    // Iterative, in list order, so a long list never recurses through the node deleters.
    while (first) {
        FilterPtr rest = std::move(first->next);
        first.reset();
        first = std::move(rest);
    }
}

FilterListPtr filter_list_new() { return std::make_unique<filter_list>(); }

void filter_list_add(filter_list* list, FilterPtr node) {
    if (!list || !node) return;
    // Walks from the head to the empty next slot, so appending takes one step per node already in
    // the list.
    FilterPtr* slot = &list->first;
    while (*slot) slot = &(*slot)->next;
    *slot = std::move(node);
}

void filter_list_free(FilterListPtr list) { list.reset(); }

void filter_list_apply(filter_list* list, picture_t* picture) {
    if (!list || !picture) return;
    PicturePtr scratch;
    for (filter_t* node = list->first.get(); node; node = node->next.get()) {
        if (!node->apply) continue;
        if (node->in_place) {
            node->apply(node, picture, nullptr);
            continue;
        }
        // The scratch picture is made once and reused. If it cannot be made, that node is passed
        // over.
        if (!scratch) scratch = picture_new(picture->width, picture->height);
        if (!scratch) continue;
        node->apply(node, picture, scratch.get());
        // Swapping the buffers hands the filtered data to the picture, and the old buffer becomes
        // the scratch for the next node.
        std::swap(picture->data, scratch->data);
        std::swap(picture->capacity, scratch->capacity);
    }
}

FilterPtr filter_deinterlace_new(int mode) {
    if (mode == 1)
        return makeNode("deinterlace weave", filter_deinterlace_weave, filter_deinterlace_destroy);
    return makeNode("deinterlace even only", filter_deinterlace_even_only,
                    filter_deinterlace_destroy);
}

FilterPtr filter_sharpen_new() {
    return makeNode("sharpen", filter_sharpen, filter_sharpen_destroy);
}

void filter_deinterlace_destroy(filter_t* node) { delete node; }
void filter_sharpen_destroy(filter_t* node) { delete node; }

void filter_deinterlace_even_only(filter_t*, picture_t* source, picture_t* destination) {
    if (!usable(source, destination)) return;
    const int w = source->width, h = source->height;
    uint8_t* y = source->data.get();
    doubleEvenRows(y, w, h);
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    // The chroma planes are half size in each direction: for 16 x 16, Cb starts at byte 256 and Cr
    // at byte 320, each 8 x 8.
    doubleEvenRows(y + lumaBytes, w / 2, h / 2);
    doubleEvenRows(y + lumaBytes * 5 / 4, w / 2, h / 2);
}

void filter_deinterlace_weave(filter_t*, picture_t* source, picture_t* destination) {
    if (!usable(source, destination)) return;
    const int w = source->width, h = source->height;
    uint8_t* y = source->data.get();
    // Top to bottom: row i + 1 is still unfiltered when row i is computed.
    for (int i = 0; i + 1 < h; ++i) {
        // Row i becomes the truncated average of rows i and i+1, so 3 and 4 give 3. The last row
        // is left unchanged.
        uint8_t* row = y + static_cast<size_t>(i) * w;
        const uint8_t* below = row + w;
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>((row[x] + below[x]) / 2);
    }
}

void filter_sharpen(filter_t*, picture_t* source, picture_t* destination) {
    if (!usable(source, destination)) return;
    const int w = source->width, h = source->height;
    uint8_t* y = source->data.get();
    // Results go to a separate buffer, so every neighbour read is still the unfiltered value.
    auto temporary = std::make_unique<uint8_t[]>(static_cast<size_t>(w) * h * 3 / 2);
    // 3 x 3 sharpening: (16 x centre - the eight neighbours) / 8, rounded and held to 0..255.
    for (int r = 1; r + 1 < h; ++r) {
        const uint8_t* up = y + static_cast<size_t>(r - 1) * w;
        const uint8_t* mid = up + w;
        const uint8_t* down = mid + w;
        uint8_t* out = temporary.get() + static_cast<size_t>(r) * w;
        for (int x = 1; x + 1 < w; ++x) {
            const int around = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] +
                               down[x - 1] + down[x] + down[x + 1];
            const int value = 16 * mid[x] - around;
            // A flat area of 100 gives 1600 - 800 = 800, and 804 / 8 = 100, so it is unchanged. A
            // value of -12 gives -1.
            const int scaled = value >= 0 ? (value + 4) / 8 : -((-value + 3) / 8);
            out[x] = static_cast<uint8_t>(std::clamp(scaled, 0, 255));
        }
    }
    // Only interior rows and columns are copied back, so the one-pixel border keeps its original
    // values.
    for (int r = 1; r + 1 < h; ++r) {
        const size_t at = static_cast<size_t>(r) * w + 1;
        std::memcpy(y + at, temporary.get() + at, w - 2);
    }
}

PicturePtr picture_new(int width, int height) {
    if (!validSize(width, height)) return nullptr;
    PicturePtr picture(new picture_t);
    picture->width = width;
    picture->height = height;
    // For 16 x 16 this is 256 luma bytes plus 64 for each chroma plane, 384 in all.
    picture->capacity = width * height * 3 / 2;
    picture->data = std::make_unique<uint8_t[]>(picture->capacity);
    return picture;
}

void picture_free(PicturePtr picture) { picture.reset(); }
