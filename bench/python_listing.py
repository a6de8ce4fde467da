import mailbox, sys
for message in mailbox.mbox(sys.argv[1]):
    print(message["from"], message["subject"])
