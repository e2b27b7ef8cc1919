#include "platform/x11/image_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/log/logger.h"

namespace orva::x11 {
namespace {

const Logger kGrabberLog(LogCategory::pipeline);

constexpr std::uint32_t kAllPlanes = ~0u;

// The server's pixels must be what BgraImage says: 32-bit words, least significant byte first,
// blue in the low byte and red in the third.
std::optional<X11Error> checkPixelFormat(const XConnection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  const xcb_screen_t& screen = connection.screen();
  bool thirtyTwoBits = false;
  auto formats = xcb_setup_pixmap_formats_iterator(setup);
  for (; formats.rem > 0; xcb_format_next(&formats)) {
    if (formats.data->depth == screen.root_depth) {
      thirtyTwoBits = formats.data->bits_per_pixel == 32;
    }
  }
  bool bgr = false;
  auto depths = xcb_screen_allowed_depths_iterator(&screen);
  for (; depths.rem > 0; xcb_depth_next(&depths)) {
    auto visuals = xcb_depth_visuals_iterator(depths.data);
    for (; visuals.rem > 0; xcb_visualtype_next(&visuals)) {
      const xcb_visualtype_t& visual = *visuals.data;
      if (visual.visual_id != screen.root_visual) continue;
      bgr = visual.red_mask == 0xFF0000 && visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;
    }
  }
  if (thirtyTwoBits && bgr && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
    return std::nullopt;
  }
  return X11Error{
      X11Error::Kind::unsupportedFormat, 0,
      fmt::format("the screen's pixels are not 32-bit BGRX (depth {})", screen.root_depth)};
}

X11Error grabFailure(X11Error error, ScreenRect area) {
  if (error.kind == X11Error::Kind::request && error.code == X11Error::kBadMatch) {
    error.kind = X11Error::Kind::outsideScreen;
    error.description = fmt::format("{} is not wholly on the screen", area.description());
  }
  return error;
}

}  // namespace

// A System V segment the server has attached. It is marked for removal as soon as the server
// holds it, so it goes with the last process that uses it, also after a crash.
struct ImageGrabber::SharedMemory {
  xcb_shm_seg_t segment = 0;
  void* address = nullptr;
};

ImageGrabber::MakeResult ImageGrabber::make(const XConnection& connection, ScreenRect area) {
  if (auto unsupported = checkPixelFormat(connection)) return *unsupported;
  std::unique_ptr<ImageGrabber> grabber(new ImageGrabber(connection, area));
  grabber->attachSharedMemory();
  if (!grabber->sharedMemory()) {
    try {
      grabber->plainPixels_.resize(grabber->frameBytes());
    } catch (const std::bad_alloc&) {
      return X11Error{X11Error::Kind::noMemory, ENOMEM,
                      fmt::format("no memory for a picture of {}", area.description())};
    }
  }
  return grabber;
}

ImageGrabber::ImageGrabber(const XConnection& connection, ScreenRect area)
    : connection_(connection), area_(area) {}

ImageGrabber::~ImageGrabber() {
  if (!sharedMemory_) return;
  if (!connection_.lost()) {
    xcb_shm_detach(connection_.get(), sharedMemory_->segment);
    connection_.flush();
  }
  shmdt(sharedMemory_->address);
}

std::size_t ImageGrabber::rowBytes() const { return static_cast<std::size_t>(area_.width) * 4; }

std::size_t ImageGrabber::frameBytes() const {
  return rowBytes() * static_cast<std::size_t>(area_.height);
}

void ImageGrabber::attachSharedMemory() {
  xcb_connection_t* x = connection_.get();
  if (!connection_.has(xcb_shm_id)) {
    kGrabberLog.notice("the X server has no MIT-SHM: capturing through plain image requests");
    return;
  }
  const int id = shmget(IPC_PRIVATE, frameBytes(), IPC_CREAT | 0600);
  if (id < 0) {
    kGrabberLog.error("no shared memory for capture ({}): capturing through plain image requests",
                      std::strerror(errno));
    return;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    kGrabberLog.error("cannot map shared memory for capture ({})", std::strerror(errno));
    shmctl(id, IPC_RMID, nullptr);
    return;
  }
  const xcb_shm_seg_t segment = xcb_generate_id(x);
  const auto refused = connection_.check(
      xcb_shm_attach_checked(x, segment, static_cast<std::uint32_t>(id), 0), "shm attach");
  shmctl(id, IPC_RMID, nullptr);
  if (refused) {
    // A server on another machine (or in another IPC namespace) cannot see the segment.
    kGrabberLog.notice(
        "the X server cannot share memory with us ({}): capturing through plain image "
        "requests",
        refused->description);
    shmdt(address);
    return;
  }
  sharedMemory_ = std::make_unique<SharedMemory>(SharedMemory{segment, address});
}

std::optional<X11Error> ImageGrabber::grab() { return grab({{0, area_.height}}); }

std::optional<X11Error> ImageGrabber::grab(const std::vector<Rows>& rows) {
  if (auto broken = connection_.lost()) return broken;
  return sharedMemory_ ? grabShared(rows) : grabPlain(rows);
}

// Each band lands where its rows belong in the one picture: the segment holds whole rows, so a
// band of full-width rows is contiguous there.
std::optional<X11Error> ImageGrabber::grabShared(const std::vector<Rows>& rows) {
  std::vector<xcb_shm_get_image_cookie_t> asked;
  asked.reserve(rows.size());
  for (const Rows& band : rows) {
    asked.push_back(xcb_shm_get_image(
        connection_.get(), connection_.root(), static_cast<std::int16_t>(area_.x),
        static_cast<std::int16_t>(area_.y + band.first), static_cast<std::uint16_t>(area_.width),
        static_cast<std::uint16_t>(band.end - band.first), kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP,
        sharedMemory_->segment, static_cast<std::uint32_t>(rowBytes() * band.first)));
  }
  std::optional<X11Error> failure;
  for (std::size_t index = 0; index < asked.size(); ++index) {
    X11Error error;
    const auto reply =
        connection_.awaitReply(xcb_shm_get_image_reply, asked[index], error, "shm get image");
    if (failure) continue;  // every answer is taken, so none is left behind for the next look
    if (!reply) {
      failure = grabFailure(std::move(error), area_);
      continue;
    }
    const std::size_t expected = rowBytes() * (rows[index].end - rows[index].first);
    if (reply->size != expected) {
      failure = X11Error{
          X11Error::Kind::unsupportedFormat, 0,
          fmt::format("the server gave {} bytes for {}", reply->size, area_.description())};
    }
  }
  return failure;
}

std::optional<X11Error> ImageGrabber::grabPlain(const std::vector<Rows>& rows) {
  for (const Rows& band : rows) {
    X11Error error;
    const auto reply = connection_.awaitReply(
        xcb_get_image_reply,
        xcb_get_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(),
                      static_cast<std::int16_t>(area_.x),
                      static_cast<std::int16_t>(area_.y + band.first),
                      static_cast<std::uint16_t>(area_.width),
                      static_cast<std::uint16_t>(band.end - band.first), kAllPlanes),
        error, "get image");
    if (!reply) return grabFailure(std::move(error), area_);
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    if (length != rowBytes() * (band.end - band.first)) {
      return X11Error{X11Error::Kind::unsupportedFormat, 0,
                      fmt::format("the server gave {} bytes for {}", length, area_.description())};
    }
    std::memcpy(plainPixels_.data() + rowBytes() * band.first, xcb_get_image_data(reply.get()),
                length);
  }
  return std::nullopt;
}

BgraPixels ImageGrabber::pixels() {
  auto* data =
      sharedMemory_ ? static_cast<std::uint8_t*>(sharedMemory_->address) : plainPixels_.data();
  return {data, area_.width, area_.height, area_.width * 4};
}

}  // namespace orva::x11
