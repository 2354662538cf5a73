#pragma once
// What the reading controller needs of a speech engine; SpeechEngine is the real one.
#include <string_view>

namespace lumo {

enum SpeakFlags : unsigned {
    SpeakAsync = 1,             // speak always returns at once; kept for the callers' words
    SpeakPurgeBeforeSpeak = 2,  // drop everything queued or sounding first
};

class Speaker {
  public:
    virtual ~Speaker() = default;
    virtual int voiceCount() const = 0;
    virtual bool setVoice(int index) = 0;
    virtual void setRate(int rate) = 0;
    virtual void setVolume(int volume) = 0;
    // Queues a GBK text; returns its stream number, 0 when nothing can be spoken.
    virtual int speak(std::string_view gbk, unsigned flags) = 0;
    virtual void purge() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

}  // namespace lumo
