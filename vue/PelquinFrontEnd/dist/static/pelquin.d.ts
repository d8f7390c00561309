// Types of the Pelquin browser client (pelquin.js). Every field of every
// answer record is text, exactly as the service writes it; the keys keep
// the service's own casing (`retmsg`, `CardType`, `photobase64`, `FpBmpImg`).

/** The four fields every answer of the service starts with. */
export interface Envelope {
  code: string;
  retcode: string;
  retmsg: string;
  errmsg: string;
}

/** Added by the client to every answer that means success. */
export interface Succeeded {
  ok: true;
}

/** Added to the answers of the fingerprint and face comparisons. */
export interface Compared extends Succeeded {
  /** true: the same person (本人); false: another person (非本人). */
  match: boolean;
}

/** The identity record of /api/ReadMsg and of the push channel's cards. */
export interface CardRecord extends Envelope {
  /** Name in Chinese characters. */
  name: string;
  /** "男", "女" or "错误". */
  sex: string;
  /** Nation (resident card), "country/code" (foreigner cards), empty (permit). */
  nation: string;
  /** Date of birth, eight digits YYYYMMDD. */
  born: string;
  address: string;
  /** Number of the document. */
  cardno: string;
  /** First day of validity, YYYYMMDD. */
  userlifeb: string;
  /** Last day of validity, YYYYMMDD or the words the card holds instead. */
  userlifee: string;
  /** Issuing authority. */
  police: string;
  /** "0" resident card, "1" foreigner card 2017, "2" permit for HK/Macao/Taiwan residents, "3" foreigner card 2023. */
  CardType: string;
  CardTypeName: string;
  Reserved: string;
  /** Name in Latin letters (foreigner cards). */
  EngName: string;
  /** Card version (foreigner card 2017). */
  CertVol: string;
  /** Travel permit number (permit). */
  PassID: string;
  IssuesTimes: string;
  /** The fingerprint block in words. */
  FpDescribe: string;
  /** The whole fingerprint block in hexadecimal (for getFPMatch). */
  FpData: string;
  FpFingerName1: string;
  FpQuality1: string;
  FpRegResult1: string;
  FpFeature1: string;
  FpFingerName2: string;
  FpQuality2: string;
  FpRegResult2: string;
  FpFeature2: string;
  /** The portrait, base64 JPEG. */
  photobase64: string;
  /** The card's front face, base64 JPEG (with cardImg). */
  frontImg: string;
  /** The card's back face, base64 JPEG (with cardImg). */
  backImg: string;
}

export interface M1Record extends Envelope {
  CardSn1: string;
  CardSn2: string;
  Size: string;
  data: string;
}

export interface FpRecord {
  retcode: string;
  retmsg: string;
  errmsg: string;
  score: string;
  /** The captured image, base64 BMP. */
  FpBmpImg: string;
  /** The captured feature, 1024 hexadecimal digits. */
  FpFeature: string;
}

export interface FpMatchRecord {
  retcode: string;
  retmsg: string;
  errmsg: string;
  ScanScore: string;
  /** Similarity, "0.853000". */
  score: string;
  /** 1:1: the matched finger; 1:N: the matched entry's id. */
  Finger: string;
}

export interface FaceRecord {
  retcode: string;
  retmsg: string;
  Score: string;
  /** The camera picture, base64 JPEG. */
  CamImg: string;
}

/** Options every call takes. */
export interface CallOptions {
  /** Ends the call; it rejects with an AbortedError (name "AbortError"). */
  signal?: AbortSignal;
  /** Time limit; by default 15 s plus the call's waitTime (longer for calls that wait for the reader). */
  timeoutMs?: number;
}

type Switch = boolean | 0 | 1 | '0' | '1';
type Integer = number | string;

export interface ReadMsgOptions extends CallOptions {
  cardImg?: Switch;
  Fp?: Switch;
  fp?: Switch;
  NoPhoto?: Switch;
  readOnce?: Switch;
  PhotoQuality?: Integer;
  /** Seconds to keep trying while no card lies on the reader. */
  waitTime?: Integer;
}

export interface ClientOptions {
  /** The service's address, default "http://localhost:8989". */
  base?: string;
  /** "fetch" (CORS, the default) or "jsonp" (GET endpoints only). */
  transport?: 'fetch' | 'jsonp';
  /** The least time limit of a call in ms, default 15000. */
  timeoutMs?: number;
}

export type EndpointName =
  | 'version' | 'readMsg' | 'setPort' | 'getSAMID' | 'getSAMStatus' | 'getIDSerialNo'
  | 'm1Reset' | 'm1AuthenKey' | 'm1ReadBlock' | 'm1WriteBlock' | 'm1Halt' | 'beep' | 'playSound'
  | 'initFP' | 'getFPData' | 'getFPMatch' | 'fpMatch' | 'closeFP' | 'faceMatch' | 'takePhoto';

export interface Client {
  readonly base: string;
  /** The exact address a call asks, for showing it. */
  url(name: EndpointName, options?: object): string;
  version(options?: CallOptions): Promise<Envelope & Succeeded>;
  readMsg(options?: ReadMsgOptions): Promise<CardRecord & Succeeded>;
  setPort(options: CallOptions & { port: Integer }): Promise<Envelope & Succeeded>;
  getSAMID(options?: CallOptions): Promise<Envelope & Succeeded>;
  getSAMStatus(options?: CallOptions): Promise<Envelope & Succeeded>;
  getIDSerialNo(options?: CallOptions): Promise<Envelope & Succeeded>;
  m1Reset(options?: CallOptions & { waitTime?: Integer }): Promise<M1Record & Succeeded>;
  m1AuthenKey(options: CallOptions & { KeyType: Integer; BlockNo: Integer; Key: string }): Promise<Envelope & Succeeded>;
  m1ReadBlock(options: CallOptions & { BlockNo: Integer }): Promise<M1Record & Succeeded>;
  m1WriteBlock(options: CallOptions & { BlockNo: Integer; Data: string }): Promise<Envelope & Succeeded>;
  m1Halt(options?: CallOptions): Promise<Envelope & Succeeded>;
  beep(options?: CallOptions & { BeepTime?: Integer }): Promise<Envelope & Succeeded>;
  playSound(options: CallOptions & { sound?: string; selfDefSound?: string }): Promise<Envelope & Succeeded>;
  initFP(options?: CallOptions): Promise<FpRecord & Succeeded>;
  getFPData(options?: CallOptions & { waitTime?: Integer; waitScanScore?: Integer }): Promise<FpRecord & Succeeded>;
  /** Captures a finger and compares it with a card's FpData (or one feature). */
  getFPMatch(options: CallOptions & { FpFeature: string; threshold?: number | string; waitTime?: Integer; waitScanScore?: Integer }): Promise<FpMatchRecord & Compared>;
  fpMatch(options: CallOptions & { FpFeature: string; list: Array<{ id: string | number; feature: string }> | string; threshold?: number | string; findfirst?: Switch }): Promise<FpMatchRecord & Compared>;
  closeFP(options?: CallOptions): Promise<FpRecord & Succeeded>;
  /** Compares the face before the camera with a photo (a card's photobase64). */
  faceMatch(options: CallOptions & { image: string; threshold?: Integer; detect_count?: Integer; whole_image?: boolean; voice?: boolean }): Promise<FaceRecord & Compared>;
  takePhoto(options?: CallOptions & { whole_image?: boolean; voice?: boolean }): Promise<FaceRecord & Succeeded>;
}

export function createClient(options?: ClientOptions): Client;

/** What a record means: the record with ok (and match) added, or the thrown typed error. */
export function interpret<T extends object>(name: EndpointName, record: T, url?: string): T & Succeeded;

export type ErrorKind =
  | 'busy' | 'no-card' | 'no-reader' | 'device' | 'network' | 'timeout' | 'aborted' | 'refused'
  | 'options' | 'protocol';

export class PelquinError extends Error {
  readonly kind: ErrorKind;
  /** The address asked. */
  readonly url: string;
  /** The service's answer, when there was one. */
  readonly record: Record<string, string> | null;
  readonly code: string;
  readonly retcode: string;
  readonly retmsg: string;
  readonly errmsg: string;
  /** The HTTP status of a refused or malformed answer, else 0. */
  readonly status: number;
}
export class BusyError extends PelquinError { readonly kind: 'busy'; }
export class NoCardError extends PelquinError { readonly kind: 'no-card'; }
export class NoReaderError extends PelquinError { readonly kind: 'no-reader'; }
export class DeviceError extends PelquinError { readonly kind: 'device'; }
export class NetworkError extends PelquinError { readonly kind: 'network'; }
export class TimeoutError extends PelquinError { readonly kind: 'timeout'; }
export class AbortedError extends PelquinError { readonly kind: 'aborted'; }
export class RefusedError extends PelquinError { readonly kind: 'refused'; }
export class OptionsError extends PelquinError { readonly kind: 'options'; }
export class ProtocolError extends PelquinError { readonly kind: 'protocol'; }

export type PushState = 'idle' | 'connecting' | 'reading' | 'stopped' | 'offline';

export interface PushChannelOptions {
  /** The push channel's address, default "http://localhost:5000". */
  base?: string;
  /** The socket.io 2 client script, default base + "/socket.io.js". */
  clientScript?: string;
  /** A socket.io 2 client function to use instead of loading one. */
  io?: (url: string, options?: object) => unknown;
  /** How often the channel asks whether the shared read still runs, default 3000 ms. */
  checkEveryMs?: number;
}

export interface PushChannel {
  readonly state: PushState;
  on(event: 'card', listener: (record: CardRecord) => void): PushChannel;
  on(event: 'error', listener: (error: PelquinError) => void): PushChannel;
  on(event: 'state', listener: (change: { state: PushState; reason: string }) => void): PushChannel;
  off(event: 'card' | 'error' | 'state', listener?: (...args: any[]) => void): PushChannel;
  /** Connects if need be and starts the read; settles at the first connection or failure to connect. */
  start(options?: { readOnce?: boolean; fp?: boolean }): Promise<PushChannel>;
  /** Stops the read loop, which every client of the service shares. */
  stop(): PushChannel;
  /** Closes the connection (which also stops the shared read loop). */
  close(): void;
}

export function createPushChannel(options?: PushChannelOptions): PushChannel;
