// CountingDriver: a decoding library's driver seen through, for tests and benchmarks that
// count what reaches the library. It tells `decoded` of every picture handed to the library,
// after the library decoded it, with the picture's coding type (0 I, 1 P, 2 B, 3 S); a test's
// slow machine moves its clock there. Install it with CMediaFile::set_decoder_maker and
// mpeg4_decoder_create_with.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "player/media/mpeg4_driver.h"

class CountingDriver : public Mpeg4Driver {
public:
    CountingDriver(std::unique_ptr<Mpeg4Driver> library,
                   std::function<void(int codingType)> decoded)
        : library_(std::move(library)), decoded_(std::move(decoded)) {}
    bool ok() const override { return library_->ok(); }
    const char* refusedTool(const nvr::m4v::LayerHeader& layer) const override {
        return library_->refusedTool(layer);
    }
    Mpeg4DriverResult decode(const Mpeg4DriverUnit& unit,
                             const Mpeg4DriverPicture& picture) override {
        Mpeg4DriverResult result = library_->decode(unit, picture);
        if (unit.picture) decoded_(unit.codingType);
        return result;
    }
    Mpeg4DriverResult flush(const Mpeg4DriverPicture& picture) override {
        return library_->flush(picture);
    }
    bool restart() override { return library_->restart(); }
    void readUnseen(const Mpeg4DriverUnit& unit) override { library_->readUnseen(unit); }

private:
    std::unique_ptr<Mpeg4Driver> library_;
    std::function<void(int)> decoded_;
};
