#!/usr/bin/env python3
"""Records what the instrument simulator answers to each command, byte for byte, into the
reply fixtures of the reply-parser tests (tests/link/data/*.reply).

    capture_replies.py path/to/instrument-sim

Each fixture holds exactly the bytes the simulator's pseudo-terminal delivered after one
command was written, echo included, as a port would read them. Re-run it only when the
simulator's replies change on purpose; the expected values in the tests are written by hand
from these files, so review every changed fixture.
"""
import os
import select
import subprocess
import sys
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))


class Sim:
    def __init__(self, exe, *args):
        self.proc = subprocess.Popen([exe, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        path = self.proc.stdout.readline().decode().strip()
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B19200
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.read(0.3)

    def read(self, quiet):
        data = b""
        while True:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return data
            data += os.read(self.fd, 4096)

    def ask(self, text, quiet=0.4):
        os.write(self.fd, text)
        return self.read(quiet)

    def close(self):
        os.close(self.fd)
        self.proc.terminate()
        self.proc.wait()


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main(exe):
    cal = os.path.join(HERE, "sim-brillon6.cal")
    s = Sim(exe, "--type", "Brillon-6", "--serial", "BR6-1234", "--cal", cal, "--label", "Test Unit 7",
            "--firmware", "1.82")
    save("brillon6-id.reply", s.ask(b"ID\r"))
    save("brillon6-ver.reply", s.ask(b"VER\r"))
    s.ask(b"date,12/25/09 14:30:05\r")
    save("brillon6-time.reply", s.ask(b"TIME\r"))
    save("brillon6-gcf.reply", s.ask(b"gcf\r"))
    for n in range(1, 9):
        save(f"brillon6-ccl{n}.reply", s.ask(b"CCL,%d\r" % n))
        save(f"brillon6-ccf{n}.reply", s.ask(b"CCF,%d\r" % n))
    save("brillon6-log.reply", s.ask(b"LOG\r"))
    save("brillon6-fl.reply", s.ask(b"FL\r"))
    save("brillon6-makeini.reply", s.ask(b"MAKEINI\r", 0.8))
    save("brillon6-storeccl.reply", s.ask(b"storeccl\r"))
    save("brillon6-storegcf.reply", s.ask(b"storegcf\r"))
    save("brillon6-dir.reply", s.ask(b"DIR\r"))
    save("brillon6-delcast.reply", s.ask(b"DELCAST 2\r"))
    save("brillon6-delcast-none.reply", s.ask(b"DELCAST 9\r"))
    save("brillon6-clearlog.reply", s.ask(b"CLEARLOG\r"))
    save("brillon6-clearlog-yes.reply", s.ask(b"YES\r"))
    save("brillon6-baud.reply", s.ask(b"BAUD,19200\r"))
    save("brillon6-sleep.reply", s.ask(b"SLEEP\r"))
    save("brillon6-wake.reply", s.ask(b"\r\r", 1.5))
    s.close()

    s = Sim(exe, "--type", "Brillon-6", "--serial", "BR6-0815", "--config", "T1", "--firmware", "1.82")
    save("brillon6-shutter-log.reply", s.ask(b"LOG\r"))
    s.close()

    s = Sim(exe, "--type", "Brillon-4", "--serial", "BR4-0042")
    save("brillon4-id.reply", s.ask(b"ID\r"))
    s.close()

    s = Sim(exe, "--type", "Merlin", "--serial", "MR040407")
    save("merlin-id.reply", s.ask(b"ID\r"))
    save("merlin-sampleparams.reply", s.ask(b"DATAFORMAT\rPERIOD\rSTARTDELAY\rBURST\r"))
    echo = s.ask(b"dumpcfg\r")
    save("merlin-dumpcfg.reply", echo)
    block = s.ask(b"C")
    s.ask(b"\x06")  # ACK; the simulator ends with EOT
    s.close()
    if len(block) >= 133 and block[0] == 1:
        save("merlin-image.bin", block[3:131])

    s = Sim(exe, "--type", "Merlin", "--serial", "MR040407", "--bare-id")
    save("merlin-bare-id.reply", s.ask(b"ID\r"))
    s.close()

    s = Sim(exe, "--type", "Osprey", "--serial", "OY040407")
    save("osprey-id.reply", s.ask(b"ID\r"))
    s.close()

    s = Sim(exe, "--type", "Harrier-2", "--serial", "HV2-0042")
    save("harrier2-id.reply", s.ask(b"ID\r"))
    save("harrier2-log.reply", s.ask(b"LOG\r"))
    save("harrier2-sendcal.reply", s.ask(b"sendcal\r", 0.8))
    save("harrier2-clearlog.reply", s.ask(b"CLEARLOG\r"))
    s.close()


if __name__ == "__main__":
    main(sys.argv[1])
