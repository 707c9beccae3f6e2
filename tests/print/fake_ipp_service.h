/*
 * Runs a small HTTP server on a loopback port and speaks just enough IPP to take a print job. The
 * constructor opens the socket and starts the thread; serve() takes one connection at a time,
 * handle() reads the whole HTTP request, answer() parses the IPP attributes and records the job,
 * and respond() writes the reply. The job list is shared with the test's thread under a mutex,
 * while the port is fixed before the thread starts.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace print_test {

// A print service on 127.0.0.1 that answers IPP Print-Job requests over HTTP, as CUPS does, on a
// thread of its own (the tests wait for the printing tool meanwhile). It keeps what each job
// asked for, document included. Point the client at it with CUPS_SERVER=server().
class FakeIppService {
 public:
  // silent still sends a reply: its status is success, as for accepts, but it carries no job-id.
  // refuses sends an error status together with kRefusal.
  enum class Answer { accepts, refuses, silent };
  struct Job {
    QString resource;
    QString printer;  // from printer-uri, decoded
    QString jobName;
    QString user;
    QString format;
    QByteArray document;
  };
  static constexpr const char* kRefusal = "The printer or class is not accepting jobs.";

  // The zero sin_port asks the kernel for a free port, and getsockname tells which one it gave. If
  // a step fails, port_ stays 0 and no thread is started, which is why the destructor checks both.
  explicit FakeIppService(Answer answer, int delayMs = 0) : answer_(answer), delayMs_(delayMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread polls listener_, so it must have ended before the descriptor is closed. A request
  // in progress is finished first, delayMs included.
  ~FakeIppService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  FakeIppService(const FakeIppService&) = delete;
  FakeIppService& operator=(const FakeIppService&) = delete;

  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  std::vector<Job> jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

  // An address where nothing answers: a print service that is not running.
  static QString absentServer() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 20 ms time-out brings the loop back to stop_ when no client connects; a blocking
      // accept() would hold up the destructor's join().
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      // Limits each recv() to 5 seconds, so a client that stalls halfway cannot block the thread
      // for good: readMore() then returns false and handle() gives up without a reply.
      timeval tv{5, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      handle(connection);
      ::shutdown(connection, SHUT_RDWR);
      ::close(connection);
    }
  }

  static bool readMore(int connection, std::string& in) {
    char buffer[16384];
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    in.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // The name must be given in lower case, as only the head is lowered. The leading line break in
  // the search keeps it from matching inside another header's value.
  static std::string header(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    // Skips the line break, the name and the colon: for "expect" found at 20 the value starts at
    // 20 + 6 + 3 = 29.
    const std::size_t from = at + name.size() + 3;
    // The last header has no line break after it in head; find() then gives npos and substr() runs
    // to the end.
    std::string value = head.substr(from, head.find("\r\n", from) - from);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }

  void handle(int connection) {
    std::string in;
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(connection, in)) return;
    }
    const std::string head = in.substr(0, end);
    std::string body = in.substr(end + 4);
    // A client that asks for this may hold its body back until it gets the interim reply.
    if (header(head, "expect").find("100") != std::string::npos) {
      const char* proceed = "HTTP/1.1 100 Continue\r\n\r\n";
      ::send(connection, proceed, std::strlen(proceed), MSG_NOSIGNAL);
    }
    if (header(head, "transfer-encoding").find("chunked") != std::string::npos) {
      std::string decoded;
      std::size_t at = 0;
      for (;;) {
        std::size_t line;
        while ((line = body.find("\r\n", at)) == std::string::npos) {
          if (!readMore(connection, body)) return;
        }
        const std::size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
        // Waits for the size line, the data and the break after it. With "5", a line break and
        // "hello", line is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed and the next chunk starts at
        // 10.
        while (body.size() < line + 2 + size + 2) {
          if (!readMore(connection, body)) return;
        }
        if (size == 0) break;
        decoded += body.substr(line + 2, size);
        at = line + 2 + size + 2;
      }
      body = decoded;
    } else {
      // The leading "0" turns a missing header into length 0, where stoul would throw on an empty
      // string; "120" becomes "0120", still 120 in base ten.
      const std::size_t length = std::stoul("0" + header(head, "content-length"));
      while (body.size() < length) {
        if (!readMore(connection, body)) return;
      }
    }
    const std::size_t space = head.find(' ');
    const std::string resource = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    answer(connection, resource, body);
  }

  void answer(int connection, const std::string& resource, const std::string& body) {
    // Eight bytes of fixed header and at least one tag.
    if (body.size() < 9) return;
    // Other questions (Qt's printing asks for the printers and their options) are answered
    // with an empty success; only Print-Job is a job.
    const bool printJob = body[2] == '\x00' && body[3] == '\x02';
    // version (2), operation (2), request id (4), then attribute groups up to the end tag.
    std::map<std::string, std::string> operation;
    std::size_t at = 8;
    int group = 0;
    std::string last;
    while (at < body.size()) {
      const auto tag = static_cast<unsigned char>(body[at++]);
      if (tag == 0x03) break;
      // A tag this low opens a group and has no name or value after it.
      if (tag < 0x10) {
        group = tag;
        continue;
      }
      const auto be16 = [&](std::size_t i) {
        return (static_cast<unsigned char>(body[i]) << 8) | static_cast<unsigned char>(body[i + 1]);
      };
      const std::size_t nameLength = be16(at);
      std::string name = body.substr(at + 2, nameLength);
      at += 2 + nameLength;
      const std::size_t valueLength = be16(at);
      const std::string value = body.substr(at + 2, valueLength);
      at += 2 + valueLength;
      if (name.empty()) continue;  // a further value of the last attribute
      // Only the operation group names the printer, user and format; attributes of other groups
      // are passed over.
      if (group == 0x01) operation[name] = value;
    }
    if (!printJob) {
      respond(connection, body, 0x0000, false);
      return;
    }
    Job job;
    job.resource = QString::fromStdString(resource);
    job.printer = QUrl(QString::fromStdString(operation["printer-uri"]))
                      .path(QUrl::FullyDecoded)
                      .remove(0, static_cast<int>(std::strlen("/printers/")));
    job.jobName = QString::fromUtf8(operation["job-name"]);
    job.user = QString::fromUtf8(operation["requesting-user-name"]);
    job.format = QString::fromUtf8(operation["document-format"]);
    job.document = QByteArray::fromStdString(body.substr(std::min(at, body.size())));
    {
      // The job is recorded before the delay and the reply, so a test can see it while the client
      // still waits. The lock is released before the sleep, so jobs() is not held up.
      std::lock_guard lock(mutex_);
      jobs_.push_back(job);
    }
    if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    respond(connection, body, answer_ == Answer::refuses ? 0x0506 : 0x0000,
            answer_ == Answer::accepts);
  }

  // The HTTP status is 200 even for a refusal, which shows only in the IPP status. The request id
  // is copied from bytes 4 to 7 of the request so that the client can match the reply.
  void respond(int connection, const std::string& body, unsigned status, bool withJobId) {
    std::string ipp = {'\x02', '\x00'};
    ipp += static_cast<char>(status >> 8);
    ipp += static_cast<char>(status & 0xff);
    ipp += body.substr(4, 4);
    const auto attribute = [&ipp](char tag, const std::string& name, const std::string& value) {
      ipp += tag;
      ipp += static_cast<char>(name.size() >> 8);
      ipp += static_cast<char>(name.size() & 0xff);
      ipp += name;
      ipp += static_cast<char>(value.size() >> 8);
      ipp += static_cast<char>(value.size() & 0xff);
      ipp += value;
    };
    ipp += '\x01';
    attribute('\x47', "attributes-charset", "utf-8");
    attribute('\x48', "attributes-natural-language", "en");
    if (status != 0) attribute('\x41', "status-message", kRefusal);
    if (withJobId) {
      ipp += '\x02';
      // The length is given because the value starts with zero bytes, which would end a plain C
      // string. The id is 17 for each job.
      attribute('\x21', "job-id", std::string("\x00\x00\x00\x11", 4));
    }
    ipp += '\x03';
    const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                            std::to_string(ipp.size()) + "\r\nConnection: close\r\n\r\n" + ipp;
    ::send(connection, out.data(), out.size(), MSG_NOSIGNAL);
  }

  const Answer answer_;
  const int delayMs_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Job> jobs_;
};

}  // namespace print_test
