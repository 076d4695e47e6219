from quorb.cli import main

raise SystemExit(main())
