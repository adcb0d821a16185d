#pragma once

// The frame-by-frame order of the batched sprite loops, for every instruction set: no
// vector code of its own, and internal linkage like every helper those files share.

#include <cstdint>

#include "base/scratch.h"
#include "gfx/fast/forms.h"

namespace {

// This file's mark on the frames it prepares: every instruction-set file has its own.
const char framesPreparedHere = 0;

static_assert(PreparedFrames::FRAMES == static_cast<int32_t>(Sprite::FRAME_COUNT));

// Every frame's copy, built with `copyFrame`, the copier this file's loop uses.
template <typename Copy>
void prepareFramesWith(const Sprite& sprite, PreparedFrames& frames, Copy copyFrame)
{
    const uint32_t count = sprite.frameCount < Sprite::FRAME_COUNT ? sprite.frameCount : Sprite::FRAME_COUNT;
    frames.owner = &framesPreparedHere;
    frames.sheet = sprite.sheet != nullptr ? sprite.sheet->pixels : nullptr;
    for (uint32_t f = 0; f < Sprite::FRAME_COUNT; ++f) {
        frames.copies[f] = FrameCopy{};
        frames.built[f] = f < count && copyFrame(sprite, f, frames.copies[f], frames.stores[f]);
    }
}

// The draws frame by frame (in their order within a frame), each frame from the copy
// prepared for this file's loop, or else the one `copyFrame` builds in the thread's copy
// memory. Draws narrower than MIN_WIDTH columns or that the copy cannot serve, and draws of
// frames outside the sheet, take `single`. With a band, every span is cut to its rows.
template <int32_t MIN_WIDTH, typename Draw, typename Span, typename Copy, typename MakeSpan,
          typename FromCopy, typename Single>
void drawFrameByFrame(const Draw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                      const RowBand* rows, Copy copyFrame, MakeSpan makeSpan, FromCopy fromCopy,
                      Single single)
{
    thread_local Scratch scratch;  // a warm tick allocates nothing
    auto* order = static_cast<int32_t*>(reserveScratch(scratch, static_cast<size_t>(count), sizeof(int32_t)));
    if (order == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            Span span{};
            sprite.currentFrame = draws[i].frame;
            if (makeSpan(sprite, draws[i], target, span) && clipRows(span, rows)) {
                single(span);
            }
        }
        return;
    }
    // Counting sort of the draw indices by frame; frame numbers past the sheet's last
    // frame share one bucket, drawn without a copy.
    const uint32_t frames = sprite.frameCount < Sprite::FRAME_COUNT ? sprite.frameCount : Sprite::FRAME_COUNT;
    const auto bucket = [frames](uint32_t frame) { return frame < frames ? frame : frames; };
    int32_t start[Sprite::FRAME_COUNT + 2] = {};
    for (int32_t i = 0; i < count; ++i) {
        ++start[bucket(draws[i].frame) + 1];
    }
    for (uint32_t f = 0; f <= frames; ++f) {
        start[f + 1] += start[f];
    }
    int32_t next[Sprite::FRAME_COUNT + 1];
    for (uint32_t f = 0; f <= frames; ++f) {
        next[f] = start[f];
    }
    for (int32_t i = 0; i < count; ++i) {
        order[next[bucket(draws[i].frame)]++] = i;
    }
    // Copies prepared for this file's loop from this sheet are taken as they are.
    const PreparedFrames* given = sprite.prepared;
    const bool ours = given != nullptr && given->owner == &framesPreparedHere && sprite.sheet != nullptr &&
                      given->sheet == sprite.sheet->pixels;
    for (uint32_t f = 0; f <= frames; ++f) {
        FrameCopy copy{};
        bool copied = false;
        if (f < frames && start[f] < start[f + 1]) {
            if (ours && given->built[f]) {
                copy = given->copies[f];
                copied = true;
            } else {
                copied = copyFrame(sprite, f, copy, threadCopyStore());
            }
        }
        for (int32_t k = start[f]; k < start[f + 1]; ++k) {
            const Draw& d = draws[order[k]];
            sprite.currentFrame = d.frame;
            Span span{};
            if (!makeSpan(sprite, d, target, span) || !clipRows(span, rows)) {
                continue;
            }
            if (copied && span.x1 - span.x0 >= MIN_WIDTH) {
                fromCopy(copy, span);
            } else {
                single(span);
            }
        }
    }
    if (count > 0) {
        sprite.currentFrame = draws[count - 1].frame;
    }
}

}  // namespace
