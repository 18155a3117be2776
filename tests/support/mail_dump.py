#!/usr/bin/python3
"""Prints as JSON what a mail reader sees in a message file: the headers
(decoded), the text part and the attachments (Base64)."""
import base64
import json
import sys
from email import policy
from email.parser import BytesParser

with open(sys.argv[1], "rb") as f:
    message = BytesParser(policy=policy.default).parse(f)
text = message.get_body(preferencelist=("plain", "html"))
print(json.dumps({
    "headers": [[name, str(value)] for name, value in message.items()],
    "subject": str(message["Subject"]),
    "from": str(message["From"]),
    "to": str(message["To"]),
    "contentType": text.get_content_type() if text else "",
    "charset": text.get_content_charset() if text else "",
    "text": text.get_content() if text else "",
    "attachments": [{"name": part.get_filename(),
                     "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                    for part in message.iter_attachments()],
}, ensure_ascii=False))
