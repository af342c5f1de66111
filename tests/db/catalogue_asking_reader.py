#!/usr/bin/python3
# A stand-in member reader that speaks to the desktop as a reader gone wrong might: the member's
# text of its request is a JSON list of steps, each a line to send ("send"), a question of a
# given length in bytes ("long"), the same line sent a number of times with the desktop's answer
# read after each ("ask"), or the word that the text was checked ("checked"). Its final answer lists what came back for each question: "rows",
# "refused" or "failed", or "none" once the desktop sent nothing more.
import json
import sys

read = sys.stdin.buffer
write = sys.stdout.buffer


def send(line):
    write.write(line.encode() + b"\n")
    write.flush()


request = json.loads(read.readline())
answers = []
for step in json.loads(request["text"]):
    if "checked" in step:
        send('{"checked":true}')
    elif "send" in step:
        send(step["send"])
    elif "long" in step:
        send('{"catalogue":"' + "x" * step["long"] + '"}')
    else:
        for _ in range(step["times"]):
            send(step["ask"])
            answer = read.readline()
            if not answer:
                answers.append("none")
                break
            answers.append(next(iter(json.loads(answer))).removeprefix("catalogue_"))
send(json.dumps({"answer": " ".join(answers)}))
