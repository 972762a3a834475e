// Hand-made MPEG-4 headers for tests: a bit writer and writers of a video object layer header
// and of the start of a picture header, field by field as the standard lays them out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace nvr::m4v::test {

// Writes bits most significant first.
class BitWriter {
public:
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bit_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> bit_);
            bit_ = (bit_ + 1) % 8;
        }
    }
    // Stuffing up to the next byte: a 0, then 1s.
    std::vector<uint8_t> finish() {
        put(0, 1);
        while (bit_ != 0) put(1, 1);
        return bytes_;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bit_ = 0;
};

// The fields of a layer header; the defaults are a plain progressive simple-profile layer.
struct LayerFields {
    bool identifier = false;  // with an identifier of version 2 (else version 1)
    bool extendedAspect = false;
    bool controlParameters = false;
    bool lowDelay = false;
    bool vbv = false;
    uint32_t shape = 0;
    uint32_t resolution = 25;
    bool fixedRate = false;
    uint32_t width = 352;
    uint32_t height = 288;
    bool interlaced = false;
    uint32_t sprite = 0;  // 1 static, 2 global motion compensation (version 2)
    uint32_t warpingPoints = 0;
    bool notEightBit = false;
    bool mpegQuantiser = false;  // with an intra matrix of three values
    bool quarterPel = false;     // version 2
    bool complexityEstimation = false;
    bool resyncMarkerDisabled = true;
    bool dataPartitioned = false;
    bool reversibleVlc = false;
    bool newpred = false;            // version 2
    bool reducedResolution = false;  // version 2
    bool scalability = false;
};

inline int incrementBits(uint32_t resolution) {
    int bits = 0;
    for (uint32_t r = resolution > 0 ? resolution - 1 : 0; r != 0; r >>= 1) ++bits;
    return bits > 0 ? bits : 1;
}

// The layer header's body (after its start code), ended by stuffing.
inline std::vector<uint8_t> layerBody(const LayerFields& s) {
    BitWriter w;
    w.put(0, 1);  // random accessible
    w.put(1, 8);  // simple object type
    w.put(s.identifier, 1);
    if (s.identifier) {
        w.put(2, 4);  // version 2
        w.put(1, 3);
    }
    w.put(s.extendedAspect ? 15 : 1, 4);
    if (s.extendedAspect) w.put(0x0A0B, 16);
    w.put(s.controlParameters, 1);
    if (s.controlParameters) {
        w.put(1, 2);  // 4:2:0
        w.put(s.lowDelay, 1);
        w.put(s.vbv, 1);
        if (s.vbv) {
            for (int field : {15, 15, 15}) {
                w.put(0x1234, field);
                w.put(1, 1);
            }
            w.put(3, 3);
            w.put(0x123, 11);
            w.put(1, 1);
            w.put(0x1234, 15);
            w.put(1, 1);
        }
    }
    w.put(s.shape, 2);
    if (s.shape == 3 && s.identifier) w.put(0, 4);
    w.put(1, 1);
    w.put(s.resolution, 16);
    w.put(1, 1);
    w.put(s.fixedRate, 1);
    if (s.fixedRate) w.put(1, incrementBits(s.resolution));
    if (s.shape == 0) {
        w.put(1, 1);
        w.put(s.width, 13);
        w.put(1, 1);
        w.put(s.height, 13);
        w.put(1, 1);
        w.put(s.interlaced, 1);
        w.put(1, 1);  // no overlapped motion compensation
        w.put(s.sprite, s.identifier ? 2 : 1);
        if (s.sprite == 1) {
            for (int i = 0; i < 4; ++i) {
                w.put(16, 13);
                w.put(1, 1);
            }
        }
        if (s.sprite == 1 || s.sprite == 2) {
            w.put(s.warpingPoints, 6);
            w.put(0, 2 + 1);  // accuracy, no brightness change
            if (s.sprite == 1) w.put(0, 1);
        }
        w.put(s.notEightBit, 1);
        if (s.notEightBit) w.put(0x5A, 8);
        w.put(s.mpegQuantiser, 1);
        if (s.mpegQuantiser) {
            w.put(1, 1);  // an intra matrix, ended by a 0
            for (uint32_t v : {8u, 16u, 0u}) w.put(v, 8);
            w.put(0, 1);  // no inter matrix
        }
        if (s.identifier) w.put(s.quarterPel, 1);
        w.put(!s.complexityEstimation, 1);
        if (s.complexityEstimation) {
            w.put(0, 2);  // method 0
            w.put(0, 1);  // shape estimation
            w.put(0, 6);
            w.put(1, 1);  // no texture set 1
            w.put(1, 1);  // marker
            w.put(1, 1);  // no texture set 2
            w.put(0, 1);  // motion compensation estimation
            w.put(0, 6);
            w.put(1, 1);  // marker
        }
        w.put(s.resyncMarkerDisabled, 1);
        w.put(s.dataPartitioned, 1);
        if (s.dataPartitioned) w.put(s.reversibleVlc, 1);
        if (s.identifier) {
            w.put(s.newpred, 1);
            if (s.newpred) w.put(0, 3);
            w.put(s.reducedResolution, 1);
        }
        w.put(s.scalability, 1);
    }
    return w.finish();
}

// A visual object start code, then the layer header with its start code.
inline std::vector<uint8_t> layerUnit(const LayerFields& s) {
    std::vector<uint8_t> out = {0, 0, 1, 0x00, 0, 0, 1, 0x20};
    const auto body = layerBody(s);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A picture's start code and header up to the coded flag, then payloadBytes bytes of 0x55;
// `moduloSeconds` whole seconds passed since the reference before it.
inline std::vector<uint8_t> pictureUnit(int codingType, bool coded, int timeIncrementBits,
                                        uint32_t increment, size_t payloadBytes,
                                        int moduloSeconds = 0) {
    BitWriter w;
    w.put(static_cast<uint32_t>(codingType), 2);
    for (int i = 0; i < moduloSeconds; ++i) w.put(1, 1);
    w.put(0, 1);  // the seconds end
    w.put(1, 1);
    w.put(increment, timeIncrementBits);
    w.put(1, 1);
    w.put(coded, 1);
    std::vector<uint8_t> out = {0, 0, 1, 0xB6};
    const auto body = w.finish();
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), payloadBytes, 0x55);
    return out;
}

}  // namespace nvr::m4v::test
