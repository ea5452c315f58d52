                        HOW TO USE THE RINGVALE DIRECTORY

  Hello $FIRST$, you have $TIME$ minutes left on $SYSOP$'s board.
  The directory lists bulletin-board systems by telephone area code.
  At the main menu type a letter and press Enter:

    S  look up the boards of one area code: type the three digits,
       for example 212, and press Enter.
    I  list the boards outside North America.
    F  find the boards whose lines hold a word, for example paramus.
    C  connect to a board with a telnet address, found as with F.
    D  show the area codes by state (A) or in numeric order (N).
    H  show this screen.
    Q  go back to the board.

  A listing shows seven boards at a time.  At the More prompt press
  Enter or Y for the next page, N to stop, or NS to see the rest of
  the area code without stopping.  Ctrl-K also stops a long listing.

  Each board shows its number, name, town, speed and software on the
  first line, and its sysop, hours and interests on the second.
