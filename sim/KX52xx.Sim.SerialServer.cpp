/*
 * Serves a simulated device on a pseudo-terminal. Open creates the master, configures the slave
 * raw, optionally places a symlink to it, and polls until the application opens the slave. Bytes
 * read from the master may be corrupted, then pass through FInbound into the frame parser, whose
 * complete frames the device answers. Answers and the device's own messages become frames, which
 * may be dropped or corrupted, then pass through FOutbound and Packetize into WriteToMaster, which
 * keeps a bounded backlog while the terminal is full. PeerGone and Close reset the queues, timers
 * and parser, so nothing carries over to the next peer or the next open.
 */
#include "KX52xx.Sim.SerialServer.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// How often CheckPeer looks to see whether the application has opened the slave.
constexpr int kPeerPollMs = 10;
// Silence after which a frame that began but never finished is given up.
constexpr int kResyncMs = 50;
// What the server holds back while the application does not read; more is lost.
constexpr int kStallLimit = 64 * 1024;
constexpr size_t kReadBlock = 4096;
// How long the cable stays out when it is re-plugged.
constexpr int kReplugGapMs = 500;

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// O_NOCTTY keeps the terminal from becoming a controlling terminal, and O_NONBLOCK keeps the open
// from waiting.
int OpenSlave(const QString& path) {
  return ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

// The generator is seeded from the configured seed, so one seed and the same calls give the same
// fault draws.
KX52xxSimSerialServer::KX52xxSimSerialServer(KX52xxSimDevice& device, QObject* parent)
    : QObject(parent), FDevice(device), FRng(device.Config().Seed ^ 0x5EEDu) {
  // The device's own messages are framed like answers but are never dropped by DropAnswerFraction;
  // SendFrame discards them while no peer is open.
  FDevice.OnNotify = [this](const KX52xxSimMessage& message) {
    SendFrame(KX52xxSimWire::BuildFrame(message.Code, message.Payload));
  };
  const auto handler = [this](quint8 code, const QByteArray& payload) {
    HandleFrame(code, payload);
  };
  // After each delivery, a frame that is still incomplete arms the resync timer. If no more bytes
  // come within kResyncMs, Expire deals with the leftover.
  FInbound.OnDelivered = [this, handler](const QByteArray& bytes) {
    FParser.Feed(bytes, handler);
    if (FParser.HasPending())
      FResync.start(kResyncMs);
    else
      FResync.stop();
  };
  FOutbound.OnDelivered = [this](const QByteArray& bytes) { Packetize(bytes); };
  FResync.setSingleShot(true);
  connect(&FResync, &QTimer::timeout, this, [this, handler] { FParser.Expire(handler); });
  connect(&FPeerPoll, &QTimer::timeout, this, [this] { CheckPeer(); });
  FUnplug.setSingleShot(true);
  connect(&FUnplug, &QTimer::timeout, this, [this] { Unplug(); });
  FReplug.setSingleShot(true);
  // A scheduled replug always stays out for the fixed gap.
  connect(&FReplug, &QTimer::timeout, this, [this] { Replug(kReplugGapMs); });
  FLatency.setSingleShot(true);
  // Sends a partial chunk that waited ChunkLatencyMs for more bytes.
  connect(&FLatency, &QTimer::timeout, this, [this] { SendPacket(); });
}

// OnNotify is cleared before Close so the device cannot call into a destroyed server.
KX52xxSimSerialServer::~KX52xxSimSerialServer() {
  FDevice.OnNotify = nullptr;
  Close();
}

void KX52xxSimSerialServer::SetLineRate(bool enabled) {
  FInbound.SetPaced(enabled);
  FOutbound.SetPaced(enabled);
}

// strerror(errno) is evaluated before Close runs, since Close's system calls can change errno; the
// false result lets callers write return Fail(...).
bool KX52xxSimSerialServer::Fail(const QString& what) {
  FError = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
  Close();
  return false;
}

bool KX52xxSimSerialServer::Open() {
  // Calling Open again while open changes nothing and reports success.
  if (FMaster >= 0) return true;
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (FMaster < 0) return Fail(QStringLiteral("posix_openpt"));
  // Non-blocking mode lets the read and write loops stop on EAGAIN instead of hanging the event
  // loop.
  if (::fcntl(FMaster, F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK) != 0)
    return Fail(QStringLiteral("fcntl"));
  if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
    return Fail(QStringLiteral("grantpt/unlockpt"));
  char name[256] = {};
  if (::ptsname_r(FMaster, name, sizeof name) != 0) return Fail(QStringLiteral("ptsname"));
  FSlavePath = QString::fromLocal8Bit(name);
  if (!ConfigureSlave()) return Fail(QStringLiteral("configuring %1").arg(FSlavePath));
  if (!PlaceLink()) return Fail(QStringLiteral("linking %1 to %2").arg(FLinkPath, FSlavePath));

  // Both notifiers start disabled: CheckPeer enables reading once a peer opens, and writing is
  // enabled only while a backlog waits.
  FReadNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
  FReadNotifier->setEnabled(false);
  connect(FReadNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadMaster(); });
  FWriteNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Write);
  FWriteNotifier->setEnabled(false);
  connect(FWriteNotifier.get(), &QSocketNotifier::activated, this, [this] { FlushStalled(); });
  FPeerPoll.start(kPeerPollMs);
  // A negative time turns a fault off. FReplugged means a reopen after a replug schedules no
  // further replug, while the unplug timer is armed on every Open.
  if (FFaults.UnplugAfterMs >= 0) FUnplug.start(FFaults.UnplugAfterMs);
  if (FFaults.ReplugAfterMs >= 0 && !FReplugged) FReplug.start(FFaults.ReplugAfterMs);
  return true;
}

// A new link is made beside the old one and renamed over it, so the path never dangles
// while a terminal is being served.
bool KX52xxSimSerialServer::PlaceLink() {
  // With no link path there is nothing to place.
  if (FLinkPath.isEmpty()) return true;
  const QByteArray link = QFile::encodeName(FLinkPath);
  struct stat existing {};
  // A real file at the link path is refused with EEXIST, which Fail then reports; an existing
  // symlink is replaced.
  if (::lstat(link.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    errno = EEXIST;
    return false;
  }
  // A leftover ".new" is removed first because symlink fails if its path exists; rename then
  // replaces the old link in one step.
  const QByteArray fresh = link + ".new";
  ::unlink(fresh.constData());
  return ::symlink(QFile::encodeName(FSlavePath).constData(), fresh.constData()) == 0 &&
         ::rename(fresh.constData(), link.constData()) == 0;
}

// Only a link to this server's terminal is removed: the path may serve someone else now.
void KX52xxSimSerialServer::RemoveLink() {
  if (FLinkPath.isEmpty() || FSlavePath.isEmpty()) return;
  // The link is removed only if its target is this server's slave path.
  const QString target = QFile::symLinkTarget(FLinkPath);
  if (target == FSlavePath) ::unlink(QFile::encodeName(FLinkPath).constData());
}

// Raw 115200 8N1 from the start. Closing the slave again leaves the master hung up until the
// application opens the terminal, which is how the server tells that someone listens.
bool KX52xxSimSerialServer::ConfigureSlave() {
  const int slave = OpenSlave(FSlavePath);
  if (slave < 0) return false;
  termios settings{};
  bool ok = ::tcgetattr(slave, &settings) == 0;
  // cfmakeraw turns off echo, line editing and character translation, so frame bytes pass through
  // unchanged.
  if (ok) {
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    ok = ::tcsetattr(slave, TCSANOW, &settings) == 0;
  }
  ::close(slave);
  return ok;
}

void KX52xxSimSerialServer::CheckPeer() {
  // A zero timeout makes this a check that never waits. While no one holds the slave open the
  // master reports POLLHUP, and any stale bytes are drained.
  pollfd state{FMaster, POLLIN, 0};
  // On a poll error, the next tick tries again.
  if (::poll(&state, 1, 0) < 0) return;
  if (state.revents & POLLHUP) {
    DiscardStaleInput();
    return;
  }
  // Without POLLHUP the slave is taken as open, whether or not data is waiting; polling stops and
  // reading begins.
  FPeerOpen = true;
  FPeerPoll.stop();
  FReadNotifier->setEnabled(true);
  emit PeerOpened();
}

void KX52xxSimSerialServer::ReadMaster() {
  char block[kReadBlock];
  // Reads until EAGAIN. The loop also ends when PeerGone clears FPeerOpen partway through.
  while (FPeerOpen) {
    const ssize_t count = ::read(FMaster, block, sizeof block);
    if (count > 0) {
      FStatistics.BytesIn += count;
      FInbound.Push(Corrupted(QByteArray(block, static_cast<int>(count)), FStatistics.CorruptedIn));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && WouldBlock()) return;
    // A read of zero, or an error other than EINTR or EAGAIN, means the peer is gone.
    PeerGone();  // end of file or EIO: the application closed the terminal
  }
}

// The application let go of the terminal: what was on its way is lost, and what it did not
// read is cleared, so the next one to open the port starts clean.
void KX52xxSimSerialServer::PeerGone() {
  // Guards against a second call from both the read and the write paths.
  if (!FPeerOpen) return;
  FPeerOpen = false;
  FReadNotifier->setEnabled(false);
  FWriteNotifier->setEnabled(false);
  FStalled.clear();
  FPacket.clear();
  FLatency.stop();
  FInbound.Clear();
  FOutbound.Clear();
  FResync.stop();
  // Expire with an empty handler throws away a partial frame without delivering it.
  FParser.Expire([](quint8, const QByteArray&) {});
  DiscardStaleInput();
  // Opening the slave briefly to flush its input queue discards what the server wrote that the
  // application never read.
  const int slave = OpenSlave(FSlavePath);
  if (slave >= 0) {
    ::tcflush(slave, TCIFLUSH);
    ::close(slave);
  }
  // Back to polling for the next peer.
  FPeerPoll.start(kPeerPollMs);
  emit PeerClosed();
}

// The master is non-blocking, so this loop ends on EAGAIN or an error once the buffered bytes are
// gone.
void KX52xxSimSerialServer::DiscardStaleInput() {
  char block[kReadBlock];
  while (::read(FMaster, block, sizeof block) > 0) {
  }
}

void KX52xxSimSerialServer::HandleFrame(quint8 code, const QByteArray& payload) {
  for (const KX52xxSimMessage& answer : FDevice.HandleCommand(code, payload)) {
    // Each answer is dropped on its own draw, so one command can lose some of its answers and keep
    // others.
    if (Chance(FFaults.DropAnswerFraction)) {
      ++FStatistics.AnswersDropped;
      continue;
    }
    SendFrame(KX52xxSimWire::BuildFrame(answer.Code, answer.Payload));
  }
}

void KX52xxSimSerialServer::SendFrame(const QByteArray& frame) {
  if (!FPeerOpen) return;  // no one listens: the bytes fall off the end of the cable
  // BytesOut counts bytes before corruption, and also bytes later lost to the stall limit.
  FStatistics.BytesOut += frame.size();
  FOutbound.Push(Corrupted(frame, FStatistics.CorruptedOut));
}

void KX52xxSimSerialServer::WriteToMaster(const QByteArray& bytes) {
  if (!FPeerOpen) return;
  // While a backlog waits, new bytes go behind it to keep their order. A piece that would push it
  // over kStallLimit is dropped whole: 61440 stalled bytes plus 8192 new ones make 69632, over
  // 65536, so the 8192 are lost.
  if (!FStalled.isEmpty()) {
    if (FStalled.size() + bytes.size() <= kStallLimit) FStalled.append(bytes);
    return;
  }
  // With no backlog, the bytes become the backlog and are written at once, so partial writes take
  // the same path as a full terminal.
  FStalled = bytes;
  FlushStalled();
}

void KX52xxSimSerialServer::Packetize(const QByteArray& bytes) {
  // A ChunkBytes of zero or less turns chunking off.
  if (FFaults.ChunkBytes <= 0) {
    WriteToMaster(bytes);
    return;
  }
  FPacket += bytes;
  // With ChunkBytes 20 and 45 bytes arriving, two 20-byte writes go out and 5 bytes wait. The
  // latency timer is not restarted by later bytes, so the tail waits at most ChunkLatencyMs from
  // when it first waited.
  while (FPacket.size() >= FFaults.ChunkBytes) {
    WriteToMaster(FPacket.left(FFaults.ChunkBytes));
    FPacket.remove(0, FFaults.ChunkBytes);
  }
  if (FPacket.isEmpty()) {
    FLatency.stop();
  } else if (!FLatency.isActive()) {
    FLatency.start(FFaults.ChunkLatencyMs);
  }
}

void KX52xxSimSerialServer::SendPacket() {
  WriteToMaster(FPacket);
  FPacket.clear();
}

void KX52xxSimSerialServer::FlushStalled() {
  // Partial writes are trimmed from the front, and the loop continues until the terminal refuses.
  while (FPeerOpen && !FStalled.isEmpty()) {
    const ssize_t written = ::write(FMaster, FStalled.constData(), FStalled.size());
    if (written > 0) {
      FStalled.remove(0, static_cast<int>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // Any error other than EINTR or EAGAIN is treated as the peer going away.
    if (written < 0 && !WouldBlock()) {
      PeerGone();
      return;
    }
    // A write of zero bytes or EAGAIN means the terminal is full.
    FWriteNotifier->setEnabled(true);  // the terminal is full: go on when it drains
    return;
  }
  // The notifier is disabled once the backlog is empty so it does not keep firing on a writable
  // terminal; the check allows for it already being destroyed.
  if (FWriteNotifier) FWriteNotifier->setEnabled(false);
}

// Each byte is picked on its own draw with CorruptFraction. XOR with 1..255 always changes a
// picked byte, and the counter passed in counts the changed bytes for one direction.
QByteArray KX52xxSimSerialServer::Corrupted(QByteArray bytes, qint64& counter) {
  if (FFaults.CorruptFraction <= 0) return bytes;
  std::uniform_int_distribution<int> flip(1, 255);
  for (char& byte : bytes) {
    if (!Chance(FFaults.CorruptFraction)) continue;
    byte = static_cast<char>(static_cast<quint8>(byte) ^ flip(FRng));
    ++counter;
  }
  return bytes;
}

// A fraction of zero or less makes no draw, so runs without faults use no randomness; a fraction
// of 1 or more always hits, since draws are below 1.
bool KX52xxSimSerialServer::Chance(double fraction) {
  return fraction > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(FRng) < fraction;
}

// Unplug closes and stays closed; nothing reopens the terminal.
void KX52xxSimSerialServer::Unplug() {
  if (FMaster < 0) return;
  Close();
  emit Unplugged();
}

// The reopened terminal may get a different slave path, and the link, if set, is pointed at it. If
// Open fails, PluggedIn is not emitted and the reason is in FError.
void KX52xxSimSerialServer::Replug(int AGapMs) {
  if (FMaster < 0) return;
  FReplugged = true;
  Close();
  QTimer::singleShot(AGapMs, this, [this] {
    if (Open()) emit PluggedIn();
  });
}

// Calling Close when already closed changes nothing more, since every step allows for empty state
// and FMaster of -1.
void KX52xxSimSerialServer::Close() {
  FPeerPoll.stop();
  FResync.stop();
  FUnplug.stop();
  FReplug.stop();
  FLatency.stop();
  FInbound.Clear();
  FOutbound.Clear();
  FStalled.clear();
  FPacket.clear();
  FParser.Expire([](quint8, const QByteArray&) {});
  // The link is removed while FSlavePath still names this terminal.
  RemoveLink();
  // The notifiers are destroyed before the descriptor they watch is closed.
  FReadNotifier.reset();
  FWriteNotifier.reset();
  FPeerOpen = false;
  if (FMaster >= 0) ::close(FMaster);
  FMaster = -1;
}
