#!/usr/bin/python3
"""The regulator's exchange (back/rapi2) on loopback over HTTPS, for the tests.

Prints "LISTENING <port>" once it accepts connections; ends on SIGTERM.
Basic authentication with --login/--password; drafts, upload sessions with
an expiry, chunked PUTs (202 with NextExpectedRange, then 201), sending,
receipts that arrive over time with their files, the account's task list.

Control (no authentication), JSON:
  POST /_control        merges settings:
      receipt_step  seconds between receipts (0.3)
      reject        substrings of file names whose message gets an "error" receipt
      reject_message the text of that receipt
      timeout_create n: the next n creates make the draft, then answer only after hang seconds
      hang          seconds (5)
      fail_502      n: the next n API requests get a gateway's HTML page
      fail_500_put  n: the next n PUTs get a 500 with an error body
      session_ttl   seconds an upload session lives (600)
      camel_errors  error bodies with camelCase keys (httpStatus, errorCode...)
      hold          {"kind": create|session|put|send, "count": n}: the n-th such
                    request is carried out, then its answer waits until released
      release       true: a held answer goes (to nobody, usually)
  GET /_control/state   {"messages", "drafts", "held", "requests", "list"}
"""
import argparse
import base64
import json
import re
import ssl
import sys
import threading
import time
import uuid
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--login", default="desk")
parser.add_argument("--password", default="secret")
args = parser.parse_args()

PREFIX = "/back/rapi2/"
TASKS = [
    {"Code": "Zadacha_29", "Name": "Отчётность участников рынка ценных бумаг", "Description": "", "Direction": "outbox"},
    {"Code": "Zadacha_137", "Name": "Ежедневная отчётность", "Description": "", "Direction": "outbox"},
]
LOCK = threading.Lock()
RELEASE = threading.Event()
CONFIG = {"receipt_step": 0.3, "reject": [], "reject_message": "Ожидается не более одного файла с типом Document, найдено 2",
          "timeout_create": 0, "hang": 5.0, "fail_502": 0, "fail_500_put": 0, "session_ttl": 600.0,
          "camel_errors": False, "hold": None}
STATE = {"messages": {}, "held": False, "requests": {}}
GATEWAY_PAGE = b"<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center></body></html>"


def stamp(t):
    return datetime.fromtimestamp(t, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_stamp(text):
    text = text.strip()
    try:
        if len(text) == 10:
            return datetime.strptime(text, "%Y-%m-%d").replace(tzinfo=timezone.utc).timestamp()
        return datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc).timestamp()
    except ValueError:
        return None


def file_json(f):
    return {"Id": f["Id"], "Name": f["Name"], "Encrypted": f["Encrypted"], "SignedFile": f["SignedFile"],
            "Size": f["Size"], "Description": None,
            "RepositoryInfo": [{"RepositoryType": "http", "Host": "https://portal5test.example", "Port": 81,
                                "Path": "back/rapi2/messages/%s/files/%s/download" % (f["Message"], f["Id"])}]}


def receipt_files(message_id, receipt_id, names):
    files = []
    for name in names:
        files.append({"Id": str(uuid.uuid4()), "Name": name, "Size": 0, "Encrypted": False, "SignedFile": None,
                      "Content": ("<%s message='%s' receipt='%s'/>" % (name.replace(".", "_"), message_id, receipt_id)).encode()})
    for f in files:
        f["Size"] = len(f["Content"])
    return files


def advance(m):
    """Receipts arrive as time passes after sending."""
    if m["Status"] == "draft" or m.get("sent_at") is None:
        return
    step = CONFIG["receipt_step"]
    elapsed = time.time() - m["sent_at"]
    if m["rejected"]:
        plan = [("sent", []), ("error", [])]
    else:
        plan = [("sent", []), ("delivered", ["ESODReceipt.xml", "ESODReceipt.xml.sig", "status.xml", "status.xml.sig"]),
                ("processing", []), ("registered", ["status.xml", "status.xml.sig"])]
    while len(m["Receipts"]) < len(plan) and elapsed >= step * len(m["Receipts"]):
        status, names = plan[len(m["Receipts"])]
        rid = str(uuid.uuid4())
        when = m["sent_at"] + step * len(m["Receipts"])
        receipt = {"Id": rid, "ReceiveTime": stamp(when), "StatusTime": stamp(when), "Status": status,
                   "Message": CONFIG["reject_message"] if status == "error" else None,
                   "Files": receipt_files(m["Id"], rid, names)}
        m["Receipts"].append(receipt)
        m["Status"] = status
        if status == "registered":
            m["RegNumber"] = "17_001_001_%08d" % (len(STATE["messages"]) * 7 + 1)


def message_json(m):
    advance(m)
    return {"Id": m["Id"], "CorrelationId": None, "GroupId": None, "Type": "outbox", "Title": m["Title"],
            "Text": m["Text"], "CreationDate": stamp(m["created"]), "UpdatedDate": stamp(time.time()),
            "Status": m["Status"], "TaskName": m["TaskName"], "RegNumber": m.get("RegNumber"),
            "TotalSize": sum(f["Size"] for f in m["Files"]),
            "Sender": {"Inn": "7700000000", "Ogrn": "1027700000000", "Bik": None, "RegNum": None, "DivisionCode": None},
            "Files": [file_json(f) for f in m["Files"]],
            "Receipts": [{k: v for k, v in r.items() if k != "Files"} |
                         {"Files": [{k: v for k, v in f.items() if k != "Content"} for f in r["Files"]]}
                         for r in m["Receipts"]]}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):
        sys.stderr.write("%s %s\n" % (self.command, self.path))

    def reply(self, code, body=b"", content_type="application/json; charset=utf-8", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode()
        try:
            self.send_response(code)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def error(self, code, error_code, text, more=None):
        if CONFIG["camel_errors"]:
            body = {"httpStatus": code, "errorCode": error_code, "errorMessage": text, "moreInfo": more or {}}
        else:
            body = {"HTTPStatus": code, "ErrorCode": error_code, "ErrorMessage": text, "MoreInfo": more or {}}
        self.reply(code, body)

    def count(self, kind):
        STATE["requests"][kind] = STATE["requests"].get(kind, 0) + 1
        return STATE["requests"][kind]

    def should_hold(self, kind, number):
        hold = CONFIG["hold"]
        return hold is not None and hold.get("kind") == kind and hold.get("count", 1) == number

    def wait_for_release(self):
        """The work is done; the answer waits (the client is killed meanwhile)."""
        with LOCK:
            STATE["held"] = True
            CONFIG["hold"] = None
        RELEASE.wait(120)
        RELEASE.clear()
        with LOCK:
            STATE["held"] = False

    def handle_any(self):
        url = urlparse(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path.startswith("/_control"):
            return self.control(url.path, body)
        if not url.path.startswith(PREFIX):
            return self.error(405, "BASE_REQUEST_ADDRESS_NOT_FOUND", "Адрес запроса не найден")
        expected = "Basic " + base64.b64encode(("%s:%s" % (args.login, args.password)).encode()).decode()
        if self.headers.get("Authorization") != expected:
            return self.error(401, "ACCOUNT_NOT_FOUND", "Учетная запись не найдена")
        with LOCK:
            if CONFIG["fail_502"] > 0:
                CONFIG["fail_502"] -= 1
                return self.reply(502, GATEWAY_PAGE, "text/html")
        parts = url.path[len(PREFIX):].strip("/").split("/")
        if parts[:1] == ["v2"] or parts[:1] == ["v1"]:
            parts = parts[1:]
        method = self.command
        if parts == ["tasks"] and method == "GET":
            return self.reply(200, TASKS)
        if parts == ["messages"] and method == "POST":
            return self.create(body)
        if parts == ["messages"] and method == "GET":
            return self.list(query)
        if len(parts) >= 2 and parts[0] == "messages":
            with LOCK:
                m = STATE["messages"].get(parts[1])
            if m is None:
                return self.error(404, "MESSAGE_NOT_FOUND", "Сообщение не найдено")
            rest = parts[2:]
            if not rest and method == "GET":
                with LOCK:
                    return self.reply(200, message_json(m))
            if not rest and method == "POST":
                return self.send(m)
            if not rest and method == "DELETE":
                with LOCK:
                    if m["Status"] != "draft":
                        return self.error(403, "MESSAGE_DELETE_ERROR", "Удаление сообщения в этом статусе запрещено")
                    del STATE["messages"][m["Id"]]
                return self.reply(200)
            if len(rest) >= 2 and rest[0] == "files":
                f = next((f for f in m["Files"] if f["Id"] == rest[1]), None)
                if f is None:
                    return self.error(404, "FILE_NOT_FOUND", "Файл не найден")
                if rest[2:] == ["createUploadSession"] and method == "POST":
                    return self.session(m, f)
                if not rest[2:] and method == "PUT":
                    return self.put(m, f, body)
            if len(rest) == 5 and rest[0] == "receipts" and rest[2] == "files" and rest[4] == "download":
                with LOCK:
                    advance(m)
                    r = next((r for r in m["Receipts"] if r["Id"] == rest[1]), None)
                    if r is None:
                        return self.error(404, "RECEIPT_NOT_FOUND", "Квитанция не найдена")
                    f = next((f for f in r["Files"] if f["Id"] == rest[3]), None)
                if f is None:
                    return self.error(404, "FILE_NOT_FOUND", "Файл не найден")
                return self.reply(200, f["Content"], "application/octet-stream", [("Accept-Ranges", "bytes")])
        return self.error(405, "BASE_REQUEST_ADDRESS_NOT_FOUND", "Адрес запроса не найден")

    def create(self, body):
        try:
            request = json.loads(body.decode("utf-8"))
        except ValueError:
            return self.error(400, "REQUEST_PLAYLOD_INCORRECT", "Некорректный запрос")
        files = request.get("Files") or []
        if not files:
            return self.error(400, "FILES_REQUIRED", "Не указаны файлы")
        if request.get("Task") not in [t["Code"] for t in TASKS]:
            return self.error(406, "SEND_BY_THIS_TASK_NOT_ALLOWED", "Отправка по задаче запрещена")
        names = [f.get("Name") for f in files]
        if len(set(names)) != len(names):
            return self.error(406, "DUPLICATE_FILE_NAME", "Имена файлов повторяются")
        message_id = str(uuid.uuid4())
        made = []
        for f in files:
            name = f.get("Name") or ""
            if not isinstance(f.get("Size"), int) or f["Size"] < 1:
                return self.error(406, "FILE_SIZE_ERROR", "Неверный размер файла")
            if bool(f.get("Encrypted")) != name.endswith(".enc"):
                return self.error(406, "REQ_FILE_EXTENSION_ERROR", "Зашифрованный файл должен иметь расширение enc")
            if f.get("SignedFile") and not name.endswith(".sig"):
                return self.error(406, "SIGN_FILE_EXTENSION_ERROR", "Файл подписи должен иметь расширение sig")
            made.append({"Id": str(uuid.uuid4()), "Message": message_id, "Name": name, "Size": f["Size"],
                         "Encrypted": bool(f.get("Encrypted")), "SignedFile": f.get("SignedFile"), "data": b"",
                         "expires": 0})
        for f in made:
            if f["SignedFile"]:
                target = next((g for g in made if g["Name"] == f["SignedFile"]), None)
                if target is None:
                    return self.error(406, "SIGN_FILE_NOT_FOUND", "Подписываемый файл не найден")
                f["SignedFile"] = target["Id"]
        m = {"Id": message_id, "Title": request.get("Title"), "Text": request.get("Text"), "Status": "draft",
             "TaskName": request.get("Task"), "Files": made, "Receipts": [], "created": time.time(),
             "sent_at": None,
             "rejected": any(token in f["Name"] for f in made for token in CONFIG["reject"])}
        with LOCK:
            STATE["messages"][message_id] = m
            number = self.count("create")
            hang = CONFIG["timeout_create"] > 0
            if hang:
                CONFIG["timeout_create"] -= 1
            answer = message_json(m)
        if hang:
            time.sleep(CONFIG["hang"])
        if self.should_hold("create", number):
            self.wait_for_release()
        return self.reply(200, answer)

    def list(self, query):
        with LOCK:
            items = [message_json(m) for m in STATE["messages"].values()]
        for key in ("Status", "Type"):
            if key in query:
                items = [m for m in items if m[key] == query[key]]
        if "Task" in query:
            items = [m for m in items if m["TaskName"] == query["Task"]]
        if "MinDateTime" in query:
            since = parse_stamp(query["MinDateTime"])
            if since is None:
                return self.error(400, "INCORRECT_REQUEST_PARAM", "Неверный параметр запроса")
            items = [m for m in items if parse_stamp(m["CreationDate"]) >= since - 1]
        try:
            page = int(query.get("Page", "1"))
            if page < 1:
                raise ValueError
        except ValueError:
            return self.error(400, "INCORRECT_PAGE_NUM", "Неверный номер страницы")
        pages = max(1, (len(items) + 99) // 100)
        chunk = items[(page - 1) * 100: page * 100]
        self.reply(200, chunk, headers=[("EPVV-Total", str(len(items))), ("EPVV-TotalPages", str(pages)),
                                        ("EPVV-CurrentPage", str(page)), ("EPVV-PerCurrentPage", str(len(chunk))),
                                        ("EPVV-PerNextPage", "100")])

    def session(self, m, f):
        with LOCK:
            if m["Status"] != "draft":
                return self.error(406, "MESSAGE_SENT_ERROR", "Сообщение уже отправлено")
            if len(f["data"]) == f["Size"]:
                return self.error(400, "FILE_ALLREADY_LOADED", "Файл уже загружен")
            f["expires"] = time.time() + CONFIG["session_ttl"]
            number = self.count("session")
        host = self.headers.get("Host") or "127.0.0.1"
        answer = {"UploadUrl": "https://%s%smessages/%s/files/%s" % (host, PREFIX, m["Id"], f["Id"]),
                  "ExpirationDateTime": datetime.fromtimestamp(f["expires"], timezone.utc).strftime(
                      "%Y-%m-%dT%H:%M:%S.%f") + "2Z"}
        if self.should_hold("session", number):
            self.wait_for_release()
        self.reply(200, answer)

    def put(self, m, f, body):
        with LOCK:
            if CONFIG["fail_500_put"] > 0:
                CONFIG["fail_500_put"] -= 1
                return self.error(500, "DATA_RANGE_SAVE_ERROR", "Ошибка сохранения данных")
            if time.time() > f["expires"]:
                return self.error(404, "FILE_NOT_FOUND", "Сессия загрузки не найдена или истекла")
            if len(f["data"]) == f["Size"]:
                return self.error(400, "FILE_ALLREADY_LOADED", "Файл уже загружен")
            match = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+)", self.headers.get("Content-Range") or "")
            if not match:
                return self.error(400, "CONTENT_RANGE_INCORRECT", "Неверный заголовок Content-Range")
            start, end, total = (int(x) for x in match.groups())
            if total != f["Size"] or end < start or end >= total:
                return self.error(400, "CONTENT_RANGE_INCORRECT", "Неверный заголовок Content-Range")
            if len(body) != end - start + 1:
                return self.error(400, "CONTENT_LENGTH_INCORRECT", "Длина не совпадает")
            if start < len(f["data"]):
                return self.error(400, "DATA_ALLREADY_WRITTEN", "Диапазон уже записан")
            if start > len(f["data"]):
                return self.error(400, "CONTENT_RANGE_INCORRECT", "Пропущен диапазон")
            f["data"] += body
            number = self.count("put")
            done = len(f["data"]) == f["Size"]
            answer = file_json(f) if done else {
                "NextExpectedRange": ["%d-%d" % (len(f["data"]), f["Size"] - 1)],
                "ExpirationDateTime": stamp(f["expires"])}
        if self.should_hold("put", number):
            self.wait_for_release()
        self.reply(201 if done else 202, answer)

    def send(self, m):
        with LOCK:
            if m["Status"] != "draft":
                return self.error(406, "MESSAGE_SENT_ERROR", "Сообщение уже отправлено")
            if any(len(f["data"]) != f["Size"] for f in m["Files"]):
                return self.error(406, "MESSAGE_SENT_ERROR", "Не все файлы загружены")
            m["Status"] = "sent"
            m["sent_at"] = time.time()
            number = self.count("send")
        if self.should_hold("send", number):
            self.wait_for_release()
        self.reply(200, b"", "text/html")

    def control(self, path, body):
        if path == "/_control/state":
            with LOCK:
                messages = [message_json(m) for m in STATE["messages"].values()]
                return self.reply(200, {
                    "messages": sum(1 for m in messages if m["Status"] != "draft"),
                    "drafts": sum(1 for m in messages if m["Status"] == "draft"),
                    "held": STATE["held"], "requests": STATE["requests"],
                    "list": [{"Id": m["Id"], "Title": m["Title"], "Status": m["Status"],
                              "Files": [{"Name": f["Name"], "Size": f["Size"]} for f in m["Files"]],
                              "Complete": all(len(f["data"]) == f["Size"] for f in STATE["messages"][m["Id"]]["Files"])}
                             for m in messages]})
        settings = json.loads(body.decode("utf-8") or "{}")
        with LOCK:
            if settings.pop("release", False):
                RELEASE.set()
            CONFIG.update(settings)
        self.reply(200, {"ok": True})

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("LISTENING %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
