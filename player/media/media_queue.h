// CMediaQueue: the read-ahead buffer between a media file and the playback engine. It pulls
// decoded frames with read_frame, keeps video and audio frames in two lists in presentation
// order and hands them out by time. Forward it reads ahead by a window of media time; backward
// it reads the media one key-frame group at a time and stores each group newest first, so that
// reverse play needs no random access per frame, one group ahead: the group before is read
// while the last one read is shown (once the lists hold no more frames than the longer of the
// last two groups read, so that a long group before a short one is read in the time of both).
//
// A backward pass steps back over as many key frames as a pass read (CMediaFile::key_frames_read),
// whatever they gave, so it never reads a group twice. It ends at a group it does not show (a run
// of pictures of another size) after the pictures it shows; key frames passed over before its first
// picture came out (a placeholder behind an intra picture the decoder kept back) do not end it. A
// pass that shows nothing keeps its stop point, so the next starts a group earlier; a read that
// passed over its kMaxSkippedPackets packets is not the start of the media. In a file with video,
// pictures set a pass's stop point (reverse play plays no sound, and a sound packet's time would
// stop a pass ahead of the B-pictures in front of the next group's intra picture). A pass stops at
// the first picture at or after its stop point only once it has read the next group's key frame
// (its own group including a keyed placeholder in front of its intra picture), and then only at a
// key frame's picture, at one of the stop point's own time, or past a further group's key frame
// (the pass from the play position: at once), so where the recording's times jump back the
// pictures of the run before the jump are all shown, the reference picture the next key frame
// hands over among them. A pass up to the play position's picture stops at that picture by its
// position (media_frame::position), not at a picture before it of the same time, which a
// recording whose clock was set back by a picture's interval holds. Where the stream reorders
// (the next key frame hands a kept-back picture over, media_frame::release), only a kept-back
// picture after that one is the next group's first, so a time the jump makes twice right after
// that key frame (the picture it hands over, or a B-picture in front of its own) does not stop
// the pass early; a media file that steps back by key frames finds the start of the media by
// failing to, whatever times its pictures have (a raw stream, which cannot, by a time of 0 or
// less).
//
// A backward pass hands its group over only when it ends, so it gives its media file a lead
// (CMediaFile::set_late_lead): how far the play clock will move on before then, for the
// B-picture it reads next: the clock's move per picture decoded (CMediaFile::decoded_pictures),
// measured on the passes since the last clear, times that picture and the reference pictures
// left (as many as the last group read whole took, less those decoded so far). A B-picture that
// will be late by then is passed over undecoded; reference pictures are always decoded (the
// later ones need them). The B-pictures after it are not counted: each is judged in its turn by
// the clock the ones decoded before it moved on, and one passed over moves it on by next to
// nothing. Below the group's latest reference picture (where the last group had it, until it
// comes out) a B-picture is judged as late as that reference, so one that would make it late is
// passed over instead. A machine that cannot decode a group in the time its pictures are shown
// thus passes over, in every group alike, the B-pictures that would be late, instead of decoding
// them and losing the pictures they make late; one that keeps up passes over none: its passes end
// before the clock reaches their groups. A clock that stands measures nothing.
//
// Contract: every operation may be called from any of the engine's threads. The lists are
// guarded by the queue's own lock; one refill runs at a time, and it reads the media file
// outside the list lock, so takes are never held up by decoding. A Clear (or a change of
// direction) that happens while a refill is reading makes that refill drop what it read.
// The queue owns the frames in its lists; a frame taken out belongs to the taker.
// Times: the queue hands frames out by their play times (media_frame::play). It places each
// stream's frames on a PlayTimeline (from the last clear or attach on; sound blocks with their
// lengths, from the media's bytes a second, so sound whose times jitter plays on block after
// block) in the order they are shown: forward as it reads them, backward a pass's frames newest
// first as it queues them, so a recording whose times jump back plays on in file order, or in
// reverse file order. The head time, the read-ahead window and the takes' targets and delays are
// play times.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>

#include "player/media/media_file.h"
#include "player/media/play_timeline.h"

enum MediaQueueResult : int {
    kQueueOk = 0,
    kQueueEnd = -1,
    kQueueUnderrun = -202,
    kQueueNoVideo = -203,
    kQueueNoAudio = -204,
    kQueueEmpty = -205,
    kQueueNoMemory = -206,  // the lists ran out, and the media could not be read on: memory for
                            // a frame could not be had (no end of the media)
};

class CMediaQueue {
public:
    static constexpr int64_t kNoResumePoint = std::numeric_limits<int64_t>::min();

    explicit CMediaQueue(CFrameAllocator& allocator) : allocator_(allocator) {}
    ~CMediaQueue();
    CMediaQueue(const CMediaQueue&) = delete;
    CMediaQueue& operator=(const CMediaQueue&) = delete;

    // Remembers the media file (and hands it the play clock, if one is set).
    int Attach(CMediaFile* media);
    // The clock the frames are played against (null: none, as a new queue has). The queue
    // hands it to its media file, which passes over B-pictures the clock has passed, and a
    // forward refill stops at a video frame the clock has passed: the frame is due already,
    // so the engine shows it before more is decoded; it stops too after a video frame once the
    // clock has passed the first queued one (a refill on the thread that takes the frames
    // holds its takes up; a reader of its own refills again at once while the queue is Short).
    // Not owned; it outlives the queue's use.
    void SetPlayClock(const PlayClock* clock);
    void SetWindow(int milliseconds);
    // Bytes of queued frames at which a forward refill stops even inside its window (0: no
    // bound); the lists then hold at most this much plus one frame.
    void SetMemoryLimit(size_t bytes);
    size_t QueuedBytes();
    void SetAcceptAudio(bool accept);
    void SetDirection(int direction);  // 0 forward, 1 backward
    void Clear();
    // A forward refill in flight stops after the frame it reads now, keeping what it read (an
    // owner that reads the first frames itself does not wait for a whole window read).
    void Interrupt();
    void ClearAudio();
    int VideoCount();
    // Key frames among the queued video frames: forward, those read since the frame handed out
    // last, which a replay steps the media file back over to the group of the frame it replays
    // from (behind a jump back of the times the read-ahead has passed).
    int KeyFramesQueued();
    // Where the queued material starts (the frames' play times): 0, kQueueEmpty, or kQueueEnd
    // when the media has ended.
    int HeadTime(int64_t* milliseconds);
    // The frame to show at `target` (ms of play time): the last frame due, or the first one due
    // for less than keepLate ms (0: none is), and the delay to the next frame's time (1 when
    // that one is due already). Frames due before the one handed out are freed. When none is
    // due yet, the first frame is handed out ahead of its time and the delay runs to the one
    // after it, so an early tick puts no later frame ahead.
    int TakeVideo(MediaFramePtr* frame, int* delay, int64_t target, int keepLate = 0);
    int TakeAudio(MediaFramePtr* frame);
    // Reads on: forward up to the window (or, with window >= 0, only that far: the first
    // frames, read before the play starts), backward one key-frame group while the lists hold
    // no more than the last group read. kQueueNoMemory when memory could not be had, for a
    // frame or for anything else the read allocates (an allocation that throws std::bad_alloc
    // ends in the same result).
    int Refill(int window = -1);
    void Add(MediaFramePtr frame);

    // Whether the read-ahead is short of full: forward, the window is not spanned (within the
    // memory bound); backward, the lists hold no more frames than the longer of the last two
    // groups read. False once the
    // media has ended or memory ran out. A reader of its own refills again while it is short.
    bool Short();
    // Frames queued since the queue was made (a reader tells a refill that queued nothing).
    uint64_t FramesQueued();
    bool end_of_media();
    // True once a refill has read a video picture from the media file (in either direction,
    // shown or not): false at the end of a video file means not one of its pictures decodes.
    bool picture_read() const;
    int direction();

private:
    // Backward passes that show nothing one refill runs on through.
    static constexpr int kEmptyPassesPerRefill = 3;
    // The pictures a backward pass has queued so far, rising in time.
    struct PassPictures {
        bool any = false;
        int64_t first = 0, last = 0;
        int64_t latestReference = std::numeric_limits<int64_t>::min();
        void add(int64_t pts, bool reference);
    };
    // How fast backward passes decode against the play clock, measured on the passes since the
    // last clear: the lead a pass gives its media file for the B-pictures it reads.
    struct BackwardPace {
        // Bound on the pictures counted in a lead or a measure (a hostile stream's group).
        static constexpr uint64_t kMaxLeadPictures = 1u << 20;
        int64_t clockPerPicture = 0;  // media ms the running clock moved per picture decoded
        // Of the last pass that read a group whole and showed it: the reference pictures it
        // decoded, and how far below its stop point its latest reference picture lay (-1: none).
        uint64_t references = 0;
        int64_t topReferenceBelowStop = -1;
        // How far the clock moves on before a pass that has decoded referencesDecoded
        // references and queued `pass` hands its group over, when the picture it decodes next is
        // a B-picture: that picture and the references left (0: not measured).
        int64_t leadFrom(uint64_t referencesDecoded, const PassPictures& pass, int64_t stop) const;
        void measured(int64_t clockMoved, uint64_t pictures);
    };
    // Backward, the frames the lists hold at most when a pass reads the group before them.
    size_t readAheadFramesLocked() const;
    int refill(int window);
    int refillForward(int window);
    // ran: a pass was made (none while a group beyond the one shown is queued).
    int refillBackward(bool* ran);
    bool mediaEnded();
    void notePicture(const media_frame& frame);
    size_t queuedBytesLocked() const;
    // Queues a frame (placed on its stream's timeline forward) and gives its play time.
    int64_t addLocked(MediaFramePtr frame);
    // The play time of a frame on its stream's timeline (sound blocks with their lengths).
    int64_t placeLocked(const media_frame& frame);
    void clearLocked();

    CFrameAllocator& allocator_;
    std::mutex mutex_;         // lists, flags, resume point
    std::mutex refillMutex_;   // one refill at a time
    uint64_t generation_ = 0;  // bumped by every clear of the lists
    uint64_t interrupts_ = 0;  // bumped by Interrupt
    std::deque<MediaFramePtr> video_;
    std::deque<MediaFramePtr> audio_;
    CMediaFile* media_ = nullptr;
    // A media file that steps back by key frames knows its start in reverse play by failing to
    // step back past it: its times may fall to 0 or below anywhere (the recorder's clock set
    // back below its first time). One that cannot (a raw stream) knows it by the time 0.
    bool startByTime_ = false;
    const PlayClock* clock_ = nullptr;
    int window_ = 3000;
    size_t memoryLimit_ = 0;
    bool endOfMedia_ = true;
    bool noMemory_ = false;  // a read failed for want of memory: the lists hold all there is
    int direction_ = 0;
    int64_t resumePoint_ = kNoResumePoint;
    // The resume point is the picture at the play position, kept by a pass that showed nothing,
    // not the first picture of a pass (a group's).
    bool resumeAtPlayPosition_ = false;
    // That picture's position (media_frame::position) while the stop point kept is the play
    // position's: a picture before it of the same time is no stop.
    int64_t resumePosition_ = -1;
    size_t lastGroupFrames_ = 0;    // frames the last backward pass queued
    size_t groupFramesBefore_ = 0;  // frames the backward pass before it queued
    BackwardPace pace_;
    uint64_t framesQueued_ = 0;
    bool acceptAudio_ = true;
    // The play times of the frames queued since the lists were last cleared (or the media
    // attached, as after a seek): forward they never fall back where the recording's times jump
    // back, backward they never rise.
    PlayTimeline videoLine_, audioLine_;
    std::atomic<bool> pictureRead_{false};
};
