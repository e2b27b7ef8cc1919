#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/phone_sound.h"
#include "core/session_environment.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/task_chain.h"
#include "platform/uuid.h"
#include "protocol/framed_connection.h"
#include "protocol/host_message.h"

namespace orva {

// The session's sound: the phone hears the computer's sound once a picture streams and it asks
// for sound; the speakers fall silent only while sound is actually delivered. Reconciliations of
// the capture form a chain on the session queue, so a start and a stop never overlap.
class SessionSound : public std::enable_shared_from_this<SessionSound> {
 public:
  // What the sound asks of its session, on the session queue.
  struct Outlet {
    std::function<void(const HostMessage&)> send;
    std::function<void(PhoneSound)> changed;
    // Whether a picture streamed yet, and the quality the stream runs at or is asked for.
    std::function<bool()> videoStarted;
    std::function<StreamQuality()> quality;
    // The video's bit rate now, which sound gives way to under back-pressure. Any thread.
    std::function<std::int64_t()> videoBitrate;
  };

  static std::shared_ptr<SessionSound> make(Uuid sessionID, SerialQueueRef queue,
                                            const SessionEnvironment& environment,
                                            FramedConnectionRef connection, Outlet outlet);

  // The phone's wish, which the next reconciliation follows; asking again is a new chance after
  // giving up.
  void setWanted(bool wanted);
  bool wanted() const { return wanted_; }
  // Brings the capture in line with what is wanted now.
  void reconcile();
  // Sound cannot follow a screen this program may not capture.
  void giveUp();
  // The capture stops once the last reconciliation has ended; the speakers are handed back.
  void end();

 private:
  SessionSound(Uuid sessionID, SerialQueueRef queue, const SessionEnvironment& environment,
               FramedConnectionRef connection, Outlet outlet);

  AudioCapture* audio();
  void installAudioCallbacks();
  int bitrate() const;
  void reconcileNow(std::function<void()> done);
  void failed(const std::string& text);
  void delivered();
  void handSpeakersBack();

  const Uuid sessionID_;
  const SerialQueueRef queue_;
  const std::shared_ptr<DesktopEnvironment> desktop_;
  const std::shared_ptr<MacSpeakerMute> speakers_;
  const std::function<bool()> captureAllowed_;
  const std::weak_ptr<FramedConnection> connection_;
  const Outlet outlet_;

  std::shared_ptr<AudioCapture> audio_;
  TaskChain chain_;
  TaskChain::TokenRef task_;
  bool ended_ = false;
  bool wanted_ = false;
  bool gaveUp_ = false;
  bool running_ = false;
  int attempts_ = 0;
  bool speakerHeld_ = false;
};

}  // namespace orva
