/*
 * Answers control requests in scripted ways, so that tests can drive a client transport through
 * success, failure, delay and oversized replies. A request enters DoCommand, which journals it,
 * applies what its name asks for and, unless that ends it early, echoes its fields back. Handlers
 * and the test share the journal, so m_lock guards it. The Net functions are the client's half of
 * the exchange.
 */
#include "net_echo_server.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "libplinth/KVX_Error.h"

NetEchoServer::NetEchoServer(uint16_t port, uint32_t loginMode)
    : KVX_VirtualCmdServer("1.0", port, &m_error, "127.0.0.1"), m_loginMode(loginMode) {
  // Lock reports into a local, so m_error changes only when Lock fails; an error from the base
  // constructor skips Lock and is kept.
  uint32_t error = 0;
  if (IsValid() && !Lock(&error)) {
    m_error = error;
    SetServerValid(0);
  }
}

// Stops the server here, while m_lock and m_journal still exist for the event handlers.
NetEchoServer::~NetEchoServer() { StopAll(); }

void NetEchoServer::Note(const std::string& line) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_journal.push_back(line);
}

std::vector<std::string> NetEchoServer::Journal() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_journal;
}

bool NetEchoServer::WaitIdle() {
  // 1000 rounds of 10 ms: gives up after about 10 seconds.
  for (int i = 0; i < 1000; ++i) {
    if (GetAgentCount() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int NetEchoServer::ConnectEvent(KVX_NetServerAgent* connection) {
  Note("connect " + std::to_string(connection->GetId()));
  return 1;
}

int NetEchoServer::DisconnectEvent(KVX_NetServerAgent* connection) {
  Note("disconnect " + std::to_string(connection->GetId()));
  return 1;
}

int NetEchoServer::DoCommand(KVX_NetServerAgent* connection, KVX_NetMessage* request, KVX_NetMessage* reply) {
  std::string name = request->GetCommandName();
  // Journalled before any outcome is chosen, so failing requests leave a line too.
  Note(name + " " + std::to_string(connection->GetId()));
  KVX_ConfigObj* in = request->GetData();
  char path[4096] = {};
  in->GetField("Path", path, sizeof(path));
  if (name == "Fail") return 0;
  if (name == "OutOfMemory") throw std::bad_alloc();
  if (name == "NotOk") {
    reply->GetData()->AddField("Field", "value", 0);
    return reply->SetCommandName("Maybe");
  }
  // An accepted request goes on to the echo below.
  if (name == "Login") connection->SetAuthenticated(1);
  if (name == "AllowDownload" && !connection->AllowDownload(path)) return 0;
  if (name == "AllowUpload" && !connection->AllowUpload(path)) return 0;
  if (name == "Sleep") {
    uint32_t ms = 0;
    in->GetField("Ms", &ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  *reply->GetData() = *in;
  // These fields follow the echo's assignment, which fills the reply from the request.
  if (name == "Times") {
    KVX_NetTransport* t = connection->GetTransport();
    KVX_ConfigObj* out = reply->GetData();
    out->AddField("ClientStartTime", t->GetClientStartTime(), 0);
    out->AddField("ClientConnectTime", t->GetClientConnectTime(), 0);
    out->AddField("ServerStartTime", t->GetServerStartTime(), 0);
    out->AddField("ServerConnectTime", t->GetServerConnectTime(), 0);
    out->AddField("LoginMode", t->GetServerLoginMode(), 0);
  }
  if (name == "Huge") NetAddBulk(reply->GetData(), KVX_NET_MAX_PAYLOAD + 1);
  return reply->SetCommandName("OK");
}

void NetAddBulk(KVX_ConfigObj* data, uint64_t bytes) {
  // The codec carries at most KVX_FIELD_MAX_VALUE bytes per value.
  const std::string value(16384, 'x');
  // Whole values only, so the total rounds up: 20000 bytes asked for gives Bulk0 and Bulk1, 32768
  // bytes.
  for (uint64_t added = 0, i = 0; added < bytes; added += value.size(), ++i)
    data->AddField(("Bulk" + std::to_string(i)).c_str(), value.c_str(), 0);
}

bool NetConnect(KVX_NetTransport* transport, uint16_t port, uint32_t* status) {
  uint32_t local = 0;
  return transport->Connect("127.0.0.1", port, 20000, status ? status : &local) == 1;
}

bool NetCall(KVX_NetTransport* transport, KVX_NetMessage* request, KVX_NetMessage* reply, uint32_t* status,
             uint32_t timeoutMs) {
  uint32_t local = 0;
  if (!status) status = &local;
  // The wait is skipped when sending fails, so status then tells of the send.
  return transport->SendMessageA(0, request, status) == 1 &&
         transport->WaitForMessage(timeoutMs, reply, status) == 1;
}

bool NetCallPath(KVX_NetTransport* transport, const char* name, const std::string& path) {
  KVX_NetMessage request;
  KVX_NetMessage reply;
  request.Init(name);
  if (!path.empty()) request.GetData()->AddField("Path", path.c_str(), 0);
  return NetCall(transport, &request, &reply) && strcmp(reply.GetCommandName(), "OK") == 0;
}

void NetProgress::SetProgress(uint32_t progress) {
  m_values.push_back(progress);
  if (m_onProgress && progress >= m_triggerAt) {
    // Cleared before the call, so a SetProgress made inside the callback cannot start it again.
    auto callback = m_onProgress;
    m_onProgress = nullptr;
    callback(m_context);
  }
}
